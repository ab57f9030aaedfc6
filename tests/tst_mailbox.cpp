// SPDX-License-Identifier: GPL-3.0-or-later
// The workbench's mailbox commands (the mailbox group's Start and Report
// Spammer) against Maildir folders and an SMTP sink, and zelkor-report
// --mailbox --send against Dovecot, the sink, dnsmasq and the test whois servers.
#include "common/ProductInfo.h"
#include "complaint/ComplaintText.h"
#include "tests/support/DnsmasqServer.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/MailBench.h"
#include "tests/support/ReportProcess.h"
#include "tests/support/TimerTicks.h"
#include "workbench/Workbench.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QByteArray OlderHeader = "Return-Path: <x@spam.example>\n"
                               "Received: from relay (relay [192.0.2.7])\n"
                               "\tby mx.example.org; Mon, 1 Jan 2024 00:00:00 +0000\n"
                               "Subject: =?UTF-8?Q?Caf=C3=A9?= offer\n";

} // namespace

class TestMailbox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsTheOldestMessage_data();
    void loadsTheOldestMessage();
    void emptyFolderIsFinished();
    void deeplyNestedMessageIsShownAsItStands();
    void inboxWarning_data();
    void inboxWarning();
    void storeFailures_data();
    void storeFailures();
    void onlyTheManualStartForgetsTheMailbox();
    void busyWhileTheMailLayerWorks();
    void reportSpammer_data();
    void reportSpammer();
    void reportFromTheMailboxEndToEnd();
    void reportFromTheMailboxFailures_data();
    void reportFromTheMailboxFailures();
};

void TestMailbox::loadsTheOldestMessage_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("body");

    QTest::newRow("multipart: the HTML part wins")
        << QByteArray("Content-Type: multipart/alternative; boundary=\"b1\"\n\n--b1\n"
                      "Content-Type: text/plain; charset=utf-8\n\nplain text\n--b1\n"
                      "Content-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
                      "<p>Caf=C3=A9</p>\n<p>two</p>\n--b1--\n")
        << u"<p>Café</p>\r\n<p>two</p>"_s;
    QTest::newRow("text only, base64")
        << QByteArray("Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: base64\n\n"
                      "bGluZSBvbmUKbGluZSB0d2/pCg==\n")
        << u"line one\r\nline two\u00e9\r\n"_s;
    QTest::newRow("HTML only") << QByteArray("Content-Type: text/html\n\n<b>offer</b>\n") << u"<b>offer</b>\r\n"_s;
}

// The oldest message fills the boxes (header as received, decoded subject, HTML
// before plain text) and runs Start; it stays in its folder.
void TestMailbox::loadsTheOldestMessage()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, body);

    MailBench bench;
    const QByteArray older = mailMessage(OlderHeader, content);
    bench.deliver(u"Junk"_s, u"1700000000.M1P1.host"_s, older);
    bench.deliver(u"Junk"_s, u"1700000900.M1P1.host"_s,
                  mailMessage("Received: from z ([198.51.100.1]) by y\nSubject: newer\n", "\nnewer\n"));
    QStringList statuses;
    connect(&bench.workbench, &Workbench::changed, this, [&](Workbench::Field field) {
        if (field == Workbench::Field::Status) {
            statuses.append(bench.state().txtWhoStatus);
        }
    });
    bench.workbench.setTraceEnabled(false);

    QCOMPARE(bench.startFromMailbox(), true);
    QCOMPARE(bench.state().txtIn, headerBlockOf(older));
    QCOMPARE(bench.state().txtSubject, u"Café offer"_s);
    QCOMPARE(bench.state().txtBody, body);
    QCOMPARE(statuses, QStringList{u"Processing Café offer"_s});
    QCOMPARE(bench.state().lstIPs, QStringList{u"192.0.2.7"_s});
    QCOMPARE(bench.state().strCurrentIP, u"192.0.2.7"_s);
    QVERIFY(bench.state().blnUseOutlook);
    QCOMPARE(QDir(bench.folderDirectory(u"Junk"_s) + u"/new"_s).count() +
                 QDir(bench.folderDirectory(u"Junk"_s) + u"/cur"_s).count(),
             2U + 4U); // two messages, and "." and ".." in each directory
    QTRY_VERIFY(!bench.state().mailBusy);
}

// Past a hundred multipart headers the MIME parser is not given the message
// (it would take minutes): the subject is still decoded, the body shown raw.
void TestMailbox::deeplyNestedMessageIsShownAsItStands()
{
    MailBench bench;
    QByteArray nested;
    for (int level = 0; level < 150; ++level) {
        nested += "--b" + QByteArray::number(level) + "\nContent-Type: multipart/mixed; boundary=\"b" +
                  QByteArray::number(level + 1) + "\"\n\n";
    }
    bench.deliver(u"Junk"_s, u"1700000000.M1P1.host"_s,
                  mailMessage(OlderHeader, "Content-Type: multipart/mixed; boundary=\"b0\"\n\n" + nested));
    bench.workbench.setTraceEnabled(false);
    QCOMPARE(bench.startFromMailbox(), true);
    QCOMPARE(bench.state().txtSubject, u"Café offer"_s);
    QVERIFY(bench.state().txtBody.startsWith(u"--b0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n"_s));
}

void TestMailbox::emptyFolderIsFinished()
{
    MailBench bench;
    QDir().mkpath(bench.folderDirectory(u"Junk"_s) + u"/cur"_s);
    bench.workbench.setHeaderText(u"kept\r\n"_s);
    QCOMPARE(bench.startFromMailbox(), false);
    QCOMPARE(bench.host.messageBoxes, QStringList{u"Finished: No items left to process"_s});
    QCOMPARE(bench.state().txtIn, u"kept\r\n"_s);
    QVERIFY(bench.state().lstOut.isEmpty());
    QCOMPARE(bench.state().txtWhoStatus, QString());
}

void TestMailbox::inboxWarning_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("batch");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("withMessage");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("loaded");

    const QString warning = u"Warning: Zelkor is about to process ALL items in Inbox!"_s;
    const QString finished = u"Finished: No items left to process"_s;
    QTest::newRow("Inbox, batch, OK") << u"INBOX"_s << true << true << true << QStringList{warning} << true;
    QTest::newRow("Inbox, batch, Cancel") << u"INBOX"_s << true << false << true << QStringList{warning} << false;
    QTest::newRow("Inbox, one at a time") << u"INBOX"_s << false << false << true << QStringList() << true;
    QTest::newRow("warning before an empty selection")
        << u"INBOX"_s << true << true << false << QStringList{warning, finished} << false;
    QTest::newRow("lower-case inbox folder") << u"inbox-old"_s << true << false << true << QStringList() << true;
    QTest::newRow("Junk, batch") << u"Junk"_s << true << false << true << QStringList() << true;
}

void TestMailbox::inboxWarning()
{
    QFETCH(QString, folder);
    QFETCH(bool, batch);
    QFETCH(bool, answer);
    QFETCH(bool, withMessage);
    QFETCH(QStringList, boxes);
    QFETCH(bool, loaded);

    MailBench bench;
    bench.configure(folder);
    QDir().mkpath(bench.folderDirectory(folder) + u"/cur"_s);
    if (withMessage) {
        bench.deliver(folder, u"1700000000.M1P1.host"_s, mailMessage(OlderHeader, "\nbody\n"));
    }
    bench.workbench.setTraceEnabled(false);
    bench.workbench.setAutomate(batch);
    bench.host.answers = {answer};

    QCOMPARE(bench.startFromMailbox(), loaded);
    QCOMPARE(bench.host.messageBoxes, boxes);
    QCOMPARE(bench.state().txtIn.isEmpty(), !loaded);
}

void TestMailbox::storeFailures_data()
{
    QTest::addColumn<QString>("storeUrl");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("described");

    QTcpServer closed;
    closed.listen(QHostAddress(QHostAddress::LocalHost), 0);
    const quint16 port = closed.serverPort();
    closed.close();
    QTest::newRow("IMAP server down") << u"imap://127.0.0.1:%1"_s.arg(port) << u"Junk"_s << u"127.0.0.1:%1"_s.arg(port);
    QTest::newRow("not a store") << u"pop3://127.0.0.1"_s << u"Junk"_s << u"pop3://127.0.0.1"_s;
    QTest::newRow("no such Maildir folder") << QString() << u"Spam"_s << u"\"Spam\""_s;
}

// A store that cannot be used leaves the boxes alone and runs no Start.
void TestMailbox::storeFailures()
{
    QFETCH(QString, storeUrl);
    QFETCH(QString, folder);
    QFETCH(QString, described);

    MailBench bench;
    bench.configure(folder, storeUrl);
    bench.workbench.setHeaderText(u"kept\r\n"_s);
    QCOMPARE(bench.startFromMailbox(), false);
    const QString status = bench.state().txtWhoStatus;
    QVERIFY2(status.startsWith(u"Something bad happened "_s) && status.contains(described), qPrintable(status));
    QCOMPARE(bench.state().txtIn, u"kept\r\n"_s);
    QVERIFY(bench.state().lstOut.isEmpty());
    QVERIFY(bench.host.messageBoxes.isEmpty());
}

// A run of the user's own text is never tied to a message of the mailbox; the
// Start command itself (which a batch calls) leaves the mark alone.
void TestMailbox::onlyTheManualStartForgetsTheMailbox()
{
    MailBench bench;
    bench.deliver(u"Junk"_s, u"1700000000.M1P1.host"_s, mailMessage(OlderHeader, "\nbody\n"));
    bench.workbench.setTraceEnabled(false);
    QCOMPARE(bench.startFromMailbox(), true);
    QVERIFY(bench.state().blnUseOutlook);
    bench.workbench.Start();
    QVERIFY(bench.state().blnUseOutlook);
    bench.workbench.StartByHand();
    QVERIFY(!bench.state().blnUseOutlook);
}

// The mail layer works on its own thread: the event loop goes on, the busy
// pointer shows, and the mail commands wait for the operation under way.
void TestMailbox::busyWhileTheMailLayerWorks()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress(QHostAddress::LocalHost), 0));
    MailBench bench;
    bench.configure(u"Junk"_s, u"imap://127.0.0.1:%1"_s.arg(silent.serverPort()));
    bench.host.busyCalls.clear();

    QSignalSpy ended(&bench.workbench, &Workbench::mailboxLoadEnded);
    QSignalSpy sent(&bench.workbench, &Workbench::complaintSendEnded);
    bench.workbench.StartFromMailbox();
    QVERIFY(bench.state().mailBusy);
    QCOMPARE(bench.host.busyCalls, QList<bool>{true});
    bench.workbench.StartFromMailbox();
    bench.workbench.ReportSpammer();

    const TimerTicks ticks;
    QVERIFY(ended.wait(15000));
    QVERIFY(ticks.count() > 1);
    QVERIFY(!bench.state().mailBusy);
    QCOMPARE(bench.host.busyCalls, (QList<bool>{true, false}));
    QVERIFY(bench.state().txtWhoStatus.startsWith(u"Something bad happened "_s));
    QTest::qWait(100);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(sent.size(), 0);
}

void TestMailbox::reportSpammer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QList<int>>("ticked");
    QTest::addColumn<QStringList>("recipients");
    QTest::addColumn<QString>("status");

    const QString three = u"abuse-mailbox: abuse@a2.example\nabuse-mailbox: refused@b.example\n"_s;
    QTest::newRow("a ticked row is left out")
        << u"abuse-mailbox: abuse@a2.example\nabuse-mailbox: abuse@c2.example\n"_s << QList<int>{1}
        << QStringList{u"ABUSE@A.EXAMPLE"_s, u"ABUSE@C2.EXAMPLE"_s} << u"Spammer successfully reported!"_s;
    QTest::newRow("one recipient refused")
        << three << QList<int>{} << QStringList{u"ABUSE@A.EXAMPLE"_s, u"ABUSE@A2.EXAMPLE"_s}
        << u"Spammer successfully reported! Refused by the server: REFUSED@B.EXAMPLE"_s;
    QTest::newRow("every row ticked") << QString() << QList<int>{0} << QStringList()
                                      << u"Something bad happened there is no one to send the complaint to"_s;
    QTest::newRow("every recipient refused")
        << u"abuse-mailbox: refused@b.example\nabuse-mailbox: gone@c.example\n"_s << QList<int>{0} << QStringList()
        << u"Something bad happened the SMTP server"_s;
}

// One message: the subject, every unticked row as a recipient, the complaint
// body byte for byte with CR LF line ends.
void TestMailbox::reportSpammer()
{
    QFETCH(QString, answer);
    QFETCH(QList<int>, ticked);
    QFETCH(QStringList, recipients);
    QFETCH(QString, status);

    MailBench bench;
    bench.registries.server(Registry::ARIN).setReply(u"192.0.2.7"_s, TestWhoisServer::Reply::text(answer));
    bench.workbench.setHeaderText(u"Received: from relay ([192.0.2.7]) by mx\r\n\r\n"_s);
    bench.workbench.setBodyText(u"line\r\n.\r\n..dot\r\n"_s + QString(1200, u'x'));
    QVERIFY(bench.runTrace());
    for (const int row : ticked) {
        bench.workbench.setAbuseTicked(row, true);
    }

    QCOMPARE(bench.reportSpammer(), recipients.size() > 0);
    QVERIFY2(bench.state().txtWhoStatus.startsWith(status), qPrintable(bench.state().txtWhoStatus));
    const QList<SmtpSink::Message> messages = bench.sink.messages();
    QCOMPARE(messages.size(), recipients.isEmpty() ? 0 : 1);
    if (recipients.isEmpty()) {
        return;
    }
    const SmtpSink::Message& sent = messages.first();
    QStringList envelope = sent.recipients;
    for (QString& address : envelope) {
        address = address.toUpper();
    }
    QCOMPARE(envelope, recipients);
    QCOMPARE(sent.sender, u"jane@example.org"_s);
    QVERIFY(sent.data.contains("\r\nSubject: Spam Complaint\r\n"));
    const qsizetype bodyStart = sent.data.indexOf("\r\n\r\n") + 4;
    QCOMPARE(decodeQuotedPrintable(sent.data.mid(bodyStart)),
             ComplaintBody(bench.state().txtIn, bench.state().txtBody).toUtf8());
}

// zelkor-report --mailbox --send: the oldest message of an IMAP folder is
// analysed and the complaint goes to the sink; the message stays.
void TestMailbox::reportFromTheMailboxEndToEnd()
{
    MailTestEnvironment environment;
    DovecotServer dovecot(u"alice"_s, u"pass word"_s);
    QVERIFY2(dovecot.errorString().isEmpty(), qPrintable(dovecot.errorString()));
    SmtpSink sink({}, dovecot.certificates().certificateFile, dovecot.certificates().keyFile);
    QVERIFY2(sink.errorString().isEmpty(), qPrintable(sink.errorString()));
    DnsmasqServer dns({u"ptr-record=7.2.0.192.in-addr.arpa,mail.relay.example"_s});
    QVERIFY2(dns.errorString().isEmpty(), qPrintable(dns.errorString()));
    TestWhoisServer arin;
    arin.setReply(u"192.0.2.7"_s, TestWhoisServer::Reply::text(u"abuse-mailbox: abuse@net.example\n"_s));

    const QByteArray spam = mailMessage(OlderHeader, "Content-Type: text/plain\n\nbuy now\n.\n");
    dovecot.deliver(u"Junk"_s, u"1700000000.M1P1.host"_s, spam);
    dovecot.deliver(u"Junk"_s, u"1700000900.M1P1.host"_s, mailMessage("Subject: newer\n", "\nnewer\n"));
    environment.writeConfig(u"[store]\nurl=imap://alice@localhost:%1\nfolder=Junk\n"
                            u"[transport]\nurl=smtp://localhost:%2\nfrom=jane@example.org\n"
                            u"[tls]\nrequired=true\nca_file=%3\n[network]\ntimeout=10\n"_s.arg(dovecot.imapPort())
                                .arg(sink.port())
                                .arg(dovecot.certificates().caFile)
                                .toUtf8());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"ZELKOR_MAIL_PASSWORD"_s, u"pass word"_s);
    env.insert(u"ZELKOR_DNS_SERVERS"_s, dns.serverAddress());
    env.insert(u"ZELKOR_WHOIS_SERVERS"_s, arin.mapEntry(u"WHOIS.ARIN.NET"_s));
    const ReportOutcome outcome = runZelkorReport({u"--mailbox"_s, u"--send"_s, u"--json"_s}, env);
    QVERIFY2(outcome.exitCode == 0, QByteArray(outcome.out + outcome.err).constData());
    const QJsonObject json = QJsonDocument::fromJson(outcome.out).object();
    QCOMPARE(json.value(u"status"_s).toString(), u"Spammer successfully reported!"_s);
    QCOMPARE(json.value(u"subject"_s).toString(), u"Café offer"_s);
    QVERIFY(!outcome.err.contains("pass word"));

    const QList<SmtpSink::Message> messages = sink.messages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().recipients, (QStringList{u"ABUSE@RELAY.EXAMPLE"_s, u"ABUSE@NET.EXAMPLE"_s}));
    const QByteArray& data = messages.first().data;
    QVERIFY(data.contains("\r\nSubject: Spam Complaint\r\n"));
    const QByteArray expectedBody = "Here is the SMTP information.\r\n\r\n"
                                    "SMTP Info Start ====================================\r\n\r\n" +
                                    headerBlockOf(spam).toUtf8() +
                                    "\r\nbuy now\r\n.\r\n\r\n\r\n"
                                    "SMTP Info End ======================================\r\n\r\n"
                                    "Generated by Zelkor II Version 1.2\r\n" +
                                    productWebAddress().toUtf8() + "\r\n";
    QCOMPARE(decodeQuotedPrintable(data.mid(data.indexOf("\r\n\r\n") + 4)), expectedBody);
    QCOMPARE(dovecot.messageFiles(u"Junk"_s).size(), 2);
}

void TestMailbox::reportFromTheMailboxFailures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<QString>("status");

    // The transport points at the discard port: a complaint sent would fail.
    QTest::newRow("empty folder: nothing to send")
        << QStringList{u"--mailbox"_s, u"--send"_s, u"--json"_s} << u"Empty"_s << 0
        << QByteArray("zelkor-report: Finished: No items left to process\n") << QString();
    QTest::newRow("no such folder: nothing sent")
        << QStringList{u"--mailbox"_s, u"--send"_s, u"--json"_s} << u"Missing"_s << 3 << QByteArray()
        << u"Something bad happened the Maildir %1 has no folder \"Missing\""_s;
    QTest::newRow("a failed analysis: nothing sent")
        << QStringList{u"--send"_s, u"--json"_s, u"--header-only"_s, u"LONG"_s} << u"Empty"_s << 3 << QByteArray()
        << u"Something bad happened Overflow"_s;
    QTest::newRow("a batch without its trace")
        << QStringList{u"--mailbox"_s, u"--batch"_s, u"--no-trace"_s} << u"Empty"_s << 2
        << QByteArray("zelkor-report: --batch goes with --mailbox and takes only --yes and --progress besides (see "
                      "--help)\n")
        << QString();
    QTest::newRow("a FILE as well") << QStringList{u"--mailbox"_s, u"x.eml"_s} << u"Empty"_s << 2
                                    << QByteArray("zelkor-report: --mailbox takes no FILE (see --help)\n") << QString();
}

void TestMailbox::reportFromTheMailboxFailures()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, folder);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, error);
    QFETCH(QString, status);

    MailTestEnvironment environment;
    const QString maildir = environment.path() + u"/Maildir"_s;
    QDir().mkpath(maildir + u"/cur"_s);
    QDir().mkpath(maildir + u"/.Empty/cur"_s);
    environment.writeConfig(
        u"[store]\nurl=maildir://localhost%1\nfolder=%2\n[transport]\nurl=smtp://127.0.0.1:9\n"_s.arg(maildir, folder)
            .toUtf8());
    const QString longHeader = environment.path() + u"/long.txt"_s;
    QFile file(longHeader);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Received: from x ([192.0.2.1]) by y\n" + QByteArray(40000, 'a') + "\n");
    file.close();
    arguments.replaceInStrings(u"LONG"_s, longHeader);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"ZELKOR_DNS_SERVERS"_s, DnsmasqServer::unusedAddress());
    const ReportOutcome outcome = runZelkorReport(arguments, env);
    QCOMPARE(outcome.exitCode, exitCode);
    if (!error.isEmpty()) {
        QCOMPARE(outcome.err, error);
    }
    if (!status.isEmpty()) {
        const QString shown = QJsonDocument::fromJson(outcome.out).object().value(u"status"_s).toString();
        const QString expected = status.contains(u"%1"_s) ? status.arg(maildir) : status;
        QVERIFY2(shown.startsWith(expected), qPrintable(shown));
    }
}

QTEST_GUILESS_MAIN(TestMailbox)
#include "tst_mailbox.moc"
