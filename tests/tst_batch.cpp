// SPDX-License-Identifier: GPL-3.0-or-later
// The batch run over a source folder: against Maildir folders and the SMTP
// sink through the workbench, against Dovecot through zelkor-report and the
// window.
#include "complaint/ComplaintText.h"
#include "tests/support/DnsmasqServer.h"
#include "tests/support/DovecotServer.h"
#include "tests/support/MailBench.h"
#include "tests/support/ReportProcess.h"
#include "trust/RelayTrust.h"
#include "window/frmMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHostAddress>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(TestWhoisServer::Reply)

namespace {

const QString Finished = u"Finished: No items left to process"_s;
const QString InboxWarning = u"Warning: Zelkor is about to process ALL items in Inbox!"_s;

// A spam whose only relay is `relay`; the resolver names 192.0.2.7 only.
QByteArray spam(const QString& subject, const QString& relay = u"192.0.2.7"_s)
{
    const QByteArray header =
        "Received: from relay ([" + relay.toLatin1() + "]) by mx.example.org\nSubject: " + subject.toUtf8() + "\n";
    return mailMessage(header, "Content-Type: text/plain\n\nbuy " + subject.toUtf8() + "\n");
}

QString fileName(int index)
{
    return u"%1.M1P1.host"_s.arg(1700000000 + index);
}

quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return server.serverPort();
}

// The complaints at the sink, by the subject of the spam they report (the
// body holds the spam's header).
QStringList reportedSubjects(const SmtpSink& sink)
{
    QStringList subjects;
    for (const SmtpSink::Message& message : sink.messages()) {
        const QByteArray body = decodeQuotedPrintable(message.data.mid(message.data.indexOf("\r\n\r\n") + 4));
        const qsizetype at = body.indexOf("\r\nSubject: ");
        subjects.append(QString::fromUtf8(body.mid(at + 11, body.indexOf("\r\n", at + 2) - at - 11)));
    }
    return subjects;
}

} // namespace

class TestBatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reportsEveryMessage();
    void inboxWarning_data();
    void inboxWarning();
    void transportDownDeletesNothing();
    void smtpRefusals_data();
    void smtpRefusals();
    void unreportable_data();
    void unreportable();
    void trustedBatch();
    void messageGoneBeforeItsDeletion();
    void registryRefusalStopsTheBatch();
    void failedLookupStopsTheBatch_data();
    void failedLookupStopsTheBatch();
    void cutAnswerYieldsNoCutAddress_data();
    void cutAnswerYieldsNoCutAddress();
    void everyEndOfATraceReachesTheBatch_data();
    void everyEndOfATraceReachesTheBatch();
    void batchFinishesOnlyItsOwnTrace();
    void runCommandsAreIgnoredDuringTheBatch();
    void clearResultStopsTheBatch_data();
    void clearResultStopsTheBatch();
    void trashKeepsReportedMessages();
    void manualRunAfterMailboxStartTouchesNothing();
    void untickingTheBoxEndsTheBatch();
    void storeStoppedInTheMiddle();
    void reportBatchEndToEnd();
    void reportBatchOnMaildir_data();
    void reportBatchOnMaildir();
    void windowRunsTheBatch();
};

// Every message is reported, once, with the complaint of its own texts, and
// deleted after; the batch ends on the empty folder.
void TestBatch::reportsEveryMessage()
{
    MailBench bench;
    bench.registries.server(Registry::ARIN)
        .setDefaultReply(TestWhoisServer::Reply::text(u"abuse-mailbox: abuse@net.example\n"_s));
    for (int i = 0; i < 3; ++i) {
        bench.deliver(u"Junk"_s, fileName(i), spam(u"offer %1"_s.arg(i)));
    }
    QStringList bodies;
    connect(&bench.workbench, &Workbench::traceFinished, this,
            [&] { bodies.append(ComplaintBody(bench.state().txtIn, bench.state().txtBody)); });

    const auto batch = bench.runBatch();
    QVERIFY(batch);
    QCOMPARE(batch->end, Workbench::BatchEnd::Finished);
    QCOMPARE(bench.host.messageBoxes, QStringList{Finished});
    QVERIFY(bench.messageFiles(u"Junk"_s).isEmpty());
    const QList<SmtpSink::Message> sent = bench.sink.messages();
    QCOMPARE(sent.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(sent[i].recipients, (QStringList{u"ABUSE@A.EXAMPLE"_s, u"ABUSE@NET.EXAMPLE"_s}));
        const QByteArray& data = sent[i].data;
        QCOMPARE(decodeQuotedPrintable(data.mid(data.indexOf("\r\n\r\n") + 4)), bodies[i].toUtf8());
    }
    QCOMPARE(reportedSubjects(bench.sink), (QStringList{u"offer 0"_s, u"offer 1"_s, u"offer 2"_s}));
    QCOMPARE(batch->lines.size(), 3);
    QCOMPARE(batch->lines[0],
             u"\"offer 0\": relays 192.0.2.7; to ABUSE@A.EXAMPLE, ABUSE@NET.EXAMPLE; sent and deleted"_s);
}

void TestBatch::inboxWarning_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("messages");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<Workbench::BatchEnd>("end");
    QTest::addColumn<int>("reported");

    // The warning comes with every load of the batch, before the selection.
    QTest::newRow("OK") << true << 2 << QStringList{InboxWarning, InboxWarning, InboxWarning, Finished}
                        << Workbench::BatchEnd::Finished << 2;
    QTest::newRow("Cancel") << false << 2 << QStringList{InboxWarning} << Workbench::BatchEnd::Cancelled << 0;
    QTest::newRow("OK, nothing selected")
        << true << 0 << QStringList{InboxWarning, Finished} << Workbench::BatchEnd::Finished << 0;
    QTest::newRow("Cancel, nothing selected")
        << false << 0 << QStringList{InboxWarning} << Workbench::BatchEnd::Cancelled << 0;
}

void TestBatch::inboxWarning()
{
    QFETCH(bool, answer);
    QFETCH(int, messages);
    QFETCH(QStringList, boxes);
    QFETCH(Workbench::BatchEnd, end);
    QFETCH(int, reported);

    MailBench bench;
    bench.configure(u"INBOX"_s);
    for (int i = 0; i < messages; ++i) {
        bench.deliver(u"INBOX"_s, fileName(i), spam(u"offer %1"_s.arg(i)));
    }
    bench.host.answers = QList<bool>(4, answer);
    const auto batch = bench.runBatch();
    QVERIFY(batch);
    QCOMPARE(batch->end, end);
    QCOMPARE(bench.host.messageBoxes, boxes);
    QCOMPARE(bench.sink.messages().size(), reported);
    QCOMPARE(bench.messageFiles(u"INBOX"_s).size(), messages - reported);
}

// A transport that cannot be reached stops the batch before anything is
// deleted; once it is back, the next batch reports everything.
void TestBatch::transportDownDeletesNothing()
{
    MailBench bench;
    bench.deliver(u"Junk"_s, fileName(0), spam(u"first"_s));
    bench.deliver(u"Junk"_s, fileName(1), spam(u"second"_s));
    bench.configure(u"Junk"_s, {}, u"smtp://127.0.0.1:%1"_s.arg(closedPort()));

    auto batch = bench.runBatch();
    QVERIFY(batch);
    QCOMPARE(batch->end, Workbench::BatchEnd::Stopped);
    QVERIFY2(bench.state().txtWhoStatus.startsWith(u"Something bad happened "_s) &&
                 bench.state().txtWhoStatus.contains(u"127.0.0.1"_s),
             qPrintable(bench.state().txtWhoStatus));
    QCOMPARE(batch->reason, bench.state().txtWhoStatus);
    QCOMPARE(bench.messageFiles(u"Junk"_s).size(), 2);
    QVERIFY(bench.sink.messages().isEmpty());

    bench.configure(u"Junk"_s);
    batch = bench.runBatch();
    QVERIFY(batch);
    QCOMPARE(batch->end, Workbench::BatchEnd::Finished);
    QCOMPARE(reportedSubjects(bench.sink), (QStringList{u"first"_s, u"second"_s}));
    QVERIFY(bench.messageFiles(u"Junk"_s).isEmpty());
}

void TestBatch::smtpRefusals_data()
{
    QTest::addColumn<SmtpSink::Behaviour>("behaviour");
    QTest::addColumn<QStringList>("deferred");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("junk");
    QTest::addColumn<QString>("unreported");

    const QString stays = fileName(0);
    const QString none;
    // For now: the message waits in the folder for the next run.
    QTest::newRow("every recipient 450") << SmtpSink::Behaviour::Accept
                                         << QStringList{u"abuse@a.example"_s, u"abuse@net.example"_s}
                                         << u"stopped, left in the folder: "_s << stays << none;
    QTest::newRow("DATA 451") << SmtpSink::Behaviour::DeferData << QStringList{} << u"refused the message for now"_s
                              << stays << none;
    QTest::newRow("451 after the message")
        << SmtpSink::Behaviour::DeferMessages << QStringList{} << u"refused the message for now"_s << stays << none;
    QTest::newRow("connection closed during the message")
        << SmtpSink::Behaviour::HangUpInData << QStringList{} << u"stopped, left in the folder: "_s << stays << none;
    // For its content: no later run can report it, so it is set aside.
    QTest::newRow("DATA 554") << SmtpSink::Behaviour::RefuseData << QStringList{} << u"cannot be reported"_s << none
                              << stays;
    QTest::newRow("554 after the message")
        << SmtpSink::Behaviour::RefuseMessages << QStringList{} << u"cannot be reported"_s << none << stays;
    // One desk has it: reported, and the other one named.
    QTest::newRow("one recipient 450") << SmtpSink::Behaviour::Accept << QStringList{u"abuse@a.example"_s}
                                       << u"sent and deleted; refused for now by ABUSE@A.EXAMPLE (450"_s << none
                                       << none;
}

// What the SMTP server's refusals make of the message: a temporary one stops
// the batch and leaves it; one of its content sets it aside; a partial one
// reports it. Every progress line names the recipients tried.
void TestBatch::smtpRefusals()
{
    QFETCH(SmtpSink::Behaviour, behaviour);
    QFETCH(QStringList, deferred);
    QFETCH(QString, outcome);
    QFETCH(QString, junk);
    QFETCH(QString, unreported);
    MailBench bench;
    bench.registries.server(Registry::ARIN)
        .setDefaultReply(TestWhoisServer::Reply::text(u"abuse-mailbox: abuse@net.example\n"_s));
    bench.sink.setBehaviour(behaviour);
    bench.sink.setDeferredRecipients(deferred);
    bench.deliver(u"Junk"_s, fileName(0), spam(u"first"_s));
    bench.configure(u"Junk"_s, {}, {}, u"unreported=Unreported\n"_s);
    const auto batch = bench.runBatch();
    QVERIFY(batch);
    QCOMPARE(batch->end, junk.isEmpty() ? Workbench::BatchEnd::Finished : Workbench::BatchEnd::Stopped);
    QCOMPARE(bench.messageFiles(u"Junk"_s), junk.isEmpty() ? QStringList{} : QStringList{junk});
    QCOMPARE(bench.messageFiles(u"Unreported"_s), unreported.isEmpty() ? QStringList{} : QStringList{unreported});
    QCOMPARE(batch->lines.size(), 1);
    const QString& line = batch->lines.first();
    QVERIFY2(line.contains(u"; to ABUSE@A.EXAMPLE, ABUSE@NET.EXAMPLE; "_s) && line.contains(outcome), qPrintable(line));
    if (!deferred.isEmpty() && junk.isEmpty()) {
        QVERIFY2(bench.state().txtWhoStatus.contains(u"refused for now by ABUSE@A.EXAMPLE"_s),
                 qPrintable(bench.state().txtWhoStatus));
        QCOMPARE(bench.sink.messages().first().recipients, QStringList{u"ABUSE@NET.EXAMPLE"_s});
    }
}

void TestBatch::unreportable_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("withFolder");
    QTest::addColumn<QString>("reason");

    const QByteArray noRelay = mailMessage("Subject: stuck\n", "\nno relay\n");
    const QByteArray nobodyToTell = spam(u"stuck"_s, u"198.51.100.9"_s);
    const QString noContact = u"% No contact is listed.\n"_s;
    const QString refusedOnly = u"abuse-mailbox: refused@b.example\n"_s;
    QTest::newRow("no relay address, set aside") << noRelay << noContact << true << u"No relay address found"_s;
    QTest::newRow("no relay address, batch stops") << noRelay << noContact << false << u"No relay address found"_s;
    QTest::newRow("empty message, batch stops") << QByteArray() << noContact << false << u"the message is empty"_s;
    QTest::newRow("no one to send to, set aside")
        << nobodyToTell << noContact << true << u"there is no one to send the complaint to"_s;
    QTest::newRow("every recipient refused, batch stops")
        << nobodyToTell << refusedOnly << false << u"refused every recipient"_s;
}

// A message the batch cannot report goes to the folder for unreported
// messages, and the batch goes on; without that folder the batch stops on it
// and leaves it, and every other message, where they are.
void TestBatch::unreportable()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, answer);
    QFETCH(bool, withFolder);
    QFETCH(QString, reason);

    MailBench bench;
    bench.registries.server(Registry::ARIN).setReply(u"198.51.100.9"_s, TestWhoisServer::Reply::text(answer));
    bench.deliver(u"Junk"_s, fileName(0), message);
    bench.deliver(u"Junk"_s, fileName(1), spam(u"good"_s));
    bench.configure(u"Junk"_s, {}, {}, withFolder ? u"unreported=Spam/Unreported\n"_s : QString());

    const auto batch = bench.runBatch();
    QVERIFY(batch);
    if (withFolder) {
        QCOMPARE(batch->end, Workbench::BatchEnd::Finished);
        QCOMPARE(bench.messageFiles(u"Spam.Unreported"_s).size(), 1);
        QCOMPARE(reportedSubjects(bench.sink), QStringList{u"good"_s});
        QVERIFY2(batch->lines.first().contains(u"moved to Spam/Unreported"_s), qPrintable(batch->lines.first()));
    } else {
        QCOMPARE(batch->end, Workbench::BatchEnd::Stopped);
        QCOMPARE(bench.messageFiles(u"Junk"_s).size(), 2);
        QVERIFY(bench.sink.messages().isEmpty());
        QVERIFY2(batch->reason.contains(u"[store] unreported=FOLDER"_s), qPrintable(batch->reason));
        QCOMPARE(bench.state().txtWhoStatus, batch->reason);
    }
    QVERIFY2(batch->lines.first().contains(reason), qPrintable(batch->lines.first()));
}

// With relay trust on a batch starts only with the user's mail hosts named;
// then each message is reported to its source's desk alone, and one whose
// relays are all the provider's is set aside.
void TestBatch::trustedBatch()
{
    MailBench bench;
    TestWhoisServer& arin = bench.registries.server(Registry::ARIN);
    arin.setReply(u"89.160.20.112"_s, TestWhoisServer::Reply::text(u"abuse-mailbox: src@sender.example\n"_s));
    arin.setDefaultReply(TestWhoisServer::Reply::text(u"abuse-mailbox: own@provider.example\n"_s));
    const QByteArray header = "Received: from mx (mx.provider.example [81.2.69.10]) by inbox.provider.example\n"
                              "Received: from sender ([89.160.20.112]) by mx.provider.example\nSubject: sourced\n";
    bench.deliver(u"Junk"_s, fileName(0), mailMessage(header, "\nbuy\n"));
    bench.deliver(u"Junk"_s, fileName(1), spam(u"inside"_s, u"81.2.69.11"_s));
    bench.configure(u"Junk"_s, {}, {}, u"unreported=Spam/Unreported\n"_s);

    bench.workbench.setTrust({true, {}, false});
    const auto refused = bench.runBatch();
    QVERIFY(refused);
    QCOMPARE(refused->end, Workbench::BatchEnd::Stopped);
    QVERIFY2(refused->reason.contains(u"no mail hosts are configured"_s), qPrintable(refused->reason));
    QCOMPARE(bench.state().txtWhoStatus, refused->reason);
    QCOMPARE(bench.messageFiles(u"Junk"_s).size(), 2);
    QVERIFY(bench.state().txtIn.isEmpty());

    bench.workbench.setTrust({true, *parseMailHosts(u"81.2.69.0/24"), false});
    const auto batch = bench.runBatch();
    QVERIFY(batch);
    QCOMPARE(batch->end, Workbench::BatchEnd::Finished);
    const QList<SmtpSink::Message> sent = bench.sink.messages();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().recipients, QStringList{u"SRC@SENDER.EXAMPLE"_s});
    QCOMPARE(bench.messageFiles(u"Spam.Unreported"_s).size(), 1);
    QCOMPARE(batch->lines.size(), 2);
    QVERIFY2(batch->lines[1].contains(u"No relay to report"_s), qPrintable(batch->lines[1]));
}

// Another mail program takes the message away while it is traced: it was
// reported, nothing else is deleted in its place, and the batch goes on.
void TestBatch::messageGoneBeforeItsDeletion()
{
    MailBench bench;
    bench.deliver(u"Junk"_s, fileName(0), spam(u"first"_s));
    bench.deliver(u"Junk"_s, fileName(1), spam(u"second"_s));
    bool taken = false;
    connect(&bench.workbench, &Workbench::mailboxLoadEnded, this, [&](bool loaded) {
        if (loaded && !taken) {
            taken = true;
            const QString file = bench.folderDirectory(u"Junk"_s) + u"/new/"_s + fileName(0);
            QVERIFY(QFile::remove(file));
        }
    });
    const auto batch = bench.runBatch();
    QVERIFY(batch);
    QCOMPARE(batch->end, Workbench::BatchEnd::Finished);
    QCOMPARE(reportedSubjects(bench.sink), (QStringList{u"first"_s, u"second"_s}));
    QVERIFY2(batch->lines.first().endsWith(u"sent; it was no longer in the folder"_s),
             qPrintable(batch->lines.first()));
}

// A registry that answers "%ERROR:201" stops the batch before anything is
// sent for that message; what was reported before stays reported.
void TestBatch::registryRefusalStopsTheBatch()
{
    MailBench bench;
    bench.registries.server(Registry::ARIN)
        .setReply(u"198.51.100.9"_s, TestWhoisServer::Reply::text(u"OrgName:    RIPE Network Coordination Centre\n"_s));
    bench.registries.server(Registry::RIPE)
        .setReply(u"198.51.100.9"_s,
                  TestWhoisServer::Reply::text(u"%ERROR:201: access denied for 127.0.0.1\n%\n% Sorry, access from "
                                               u"your host has been permanently\n% denied because of a repeated "
                                               u"excessive querying.\n"_s));
    bench.deliver(u"Junk"_s, fileName(0), spam(u"first"_s));
    bench.deliver(u"Junk"_s, fileName(1), spam(u"refused"_s, u"198.51.100.9"_s));
    bench.deliver(u"Junk"_s, fileName(2), spam(u"third"_s));

    const auto batch = bench.runBatch();
    QVERIFY(batch);
    QCOMPARE(batch->end, Workbench::BatchEnd::Stopped);
    QCOMPARE(reportedSubjects(bench.sink), QStringList{u"first"_s});
    QCOMPARE(bench.messageFiles(u"Junk"_s), (QStringList{fileName(1), fileName(2)}));
    QVERIFY2(batch->reason.contains(u"WHOIS.RIPE.NET"_s) && batch->reason.contains(u"per client and day"_s),
             qPrintable(batch->reason));
    QCOMPARE(bench.state().txtWhoStatus, batch->reason);
}

void TestBatch::failedLookupStopsTheBatch_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<TestWhoisServer::Reply>("reply");
    QTest::addColumn<QString>("reason");
    using Reply = TestWhoisServer::Reply;
    QTest::newRow("connection refused") << true << Reply{} << u"refused"_s;
    QTest::newRow("closed before the first byte") << false << Reply::text(QString()) << u"without answering"_s;
    QTest::newRow("reset before the first byte") << false << Reply::resetAfter({}, 0ms) << u"ARIN"_s;
    QTest::newRow("silent for the whole window") << false << Reply::silence() << u"sent nothing within 200 ms"_s;
}

// A lookup that got no answer would leave the complaint short of a desk: the
// batch stops before sending, names the registry, and leaves the message.
void TestBatch::failedLookupStopsTheBatch()
{
    QFETCH(bool, refused);
    QFETCH(TestWhoisServer::Reply, reply);
    QFETCH(QString, reason);
    MailBench bench;
    TestWhoisServer& arin = bench.registries.server(Registry::ARIN);
    if (refused) {
        arin.refuseConnections();
    } else {
        arin.setDefaultReply(reply);
    }
    bench.deliver(u"Junk"_s, fileName(0), spam(u"first"_s));
    bench.configure(u"Junk"_s, {}, {}, u"unreported=Unreported\n"_s);
    const auto batch = bench.runBatch();
    QVERIFY(batch);
    QCOMPARE(batch->end, Workbench::BatchEnd::Stopped);
    QVERIFY2(batch->reason.contains(u"WHOIS.ARIN.NET about 192.0.2.7"_s) && batch->reason.contains(reason) &&
                 batch->reason.contains(u"Nothing was sent"_s),
             qPrintable(batch->reason));
    QCOMPARE(bench.state().txtWhoStatus, batch->reason);
    QVERIFY(bench.sink.messages().isEmpty());
    QCOMPARE(bench.messageFiles(u"Junk"_s), QStringList{fileName(0)});
    QVERIFY(bench.messageFiles(u"Unreported"_s).isEmpty());
}

void TestBatch::cutAnswerYieldsNoCutAddress_data()
{
    QTest::addColumn<TestWhoisServer::Reply>("reply");
    const QByteArray cut = "abuse-mailbox: abuse@net.example\nabuse-mailbox: abuse-x@fault-whois.ex";
    QTest::newRow("closed mid-address") << TestWhoisServer::Reply{{cut}};
    QTest::newRow("reset mid-address") << TestWhoisServer::Reply::resetAfter(cut, 0ms);
    // The rest comes after the 200 ms window.
    QTest::newRow("still sending when the window ends") << TestWhoisServer::Reply::split({cut, "ample\n"}, 400ms);
}

// The last line of an answer that the server did not end is not harvested;
// the lines before it are, and the message is reported.
void TestBatch::cutAnswerYieldsNoCutAddress()
{
    QFETCH(TestWhoisServer::Reply, reply);
    MailBench bench;
    bench.registries.server(Registry::ARIN).setDefaultReply(reply);
    bench.deliver(u"Junk"_s, fileName(0), spam(u"first"_s));
    const auto batch = bench.runBatch();
    QVERIFY(batch);
    QCOMPARE(batch->end, Workbench::BatchEnd::Finished);
    QCOMPARE(bench.sink.messages().size(), 1);
    QCOMPARE(bench.sink.messages().first().recipients, (QStringList{u"ABUSE@A.EXAMPLE"_s, u"ABUSE@NET.EXAMPLE"_s}));
    QVERIFY(bench.messageFiles(u"Junk"_s).isEmpty());
}

void TestBatch::everyEndOfATraceReachesTheBatch_data()
{
    QTest::addColumn<int>("untickAfterMs");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<QString>("reason");
    // The second relay is the handle the first one's answer named: the trace
    // ends there, and the batch reports what the first relay gave.
    QTest::newRow("relay equal to the query") << -1 << true << u"No items left to process"_s;
    const QString unticked = u"the batch box was unticked"_s;
    QTest::newRow("batch box unticked as the message is loaded") << 0 << false << unticked;
    QTest::newRow("batch box unticked during the trace") << 50 << false << unticked;
}

void TestBatch::everyEndOfATraceReachesTheBatch()
{
    QFETCH(int, untickAfterMs);
    QFETCH(bool, reported);
    QFETCH(QString, reason);
    MailBench bench;
    TestWhoisServer& arin = bench.registries.server(Registry::ARIN);
    arin.setReply(u"192.0.2.7"_s, TestWhoisServer::Reply::text(u"NetHandle: (NET-192-0-2-0-1)\n"_s));
    arin.setReply(u"NET-192-0-2-0-1"_s, TestWhoisServer::Reply::text(u"abuse-mailbox: abuse@net.example\n"_s));
    const QByteArray header = "Received: from a ([192.0.2.7]) by mx.example.org\n"
                              "Received: from b ([NET-192-0-2-0-1]) by a\nSubject: handle\n";
    bench.deliver(u"Junk"_s, fileName(0), mailMessage(header, "Content-Type: text/plain\n\nbuy\n"));
    const auto untick = [&bench] { bench.workbench.setAutomate(false); };
    if (untickAfterMs == 0) {
        connect(&bench.workbench, &Workbench::mailboxLoadEnded, this, untick);
    } else if (untickAfterMs > 0) {
        connect(&bench.workbench, &Workbench::mailboxLoadEnded, this,
                [&] { QTimer::singleShot(untickAfterMs, &bench.workbench, untick); });
    }
    const auto batch = bench.runBatch();
    QVERIFY2(batch, "the batch never ended");
    QCOMPARE(bench.state().lstIPs, (QStringList{u"192.0.2.7"_s, u"NET-192-0-2-0-1"_s}));
    QCOMPARE(batch->reason, reason);
    QCOMPARE(batch->end, reported ? Workbench::BatchEnd::Finished : Workbench::BatchEnd::Stopped);
    QCOMPARE(bench.sink.messages().size(), reported ? 1 : 0);
    QCOMPARE(bench.messageFiles(u"Junk"_s).size(), reported ? 0 : 1);
    if (reported) {
        QCOMPARE(bench.sink.messages().first().recipients, (QStringList{u"ABUSE@A.EXAMPLE"_s, u"ABUSE@NET.EXAMPLE"_s}));
    }
}

// A manual trace still under way when the batch starts: its late answer is
// never taken for the batch's message, which has no relay and is set aside.
void TestBatch::batchFinishesOnlyItsOwnTrace()
{
    MailBench bench;
    bench.registries.server(Registry::ARIN)
        .setReply(u"198.51.100.9"_s, TestWhoisServer::Reply::text(u"abuse-mailbox: abuse@other.example\n"_s));
    bench.deliver(u"Junk"_s, fileName(0), mailMessage("Subject: no relay\n", "\nno relay\n"));
    bench.configure(u"Junk"_s, {}, {}, u"unreported=Unreported\n"_s);
    bench.workbench.setHeaderText(u"Received: from x ([198.51.100.9]) by y\r\n"_s);
    bench.workbench.StartByHand();
    QVERIFY(bench.workbench.isTracing());
    const auto batch = bench.runBatch();
    QVERIFY(batch);
    QCOMPARE(batch->end, Workbench::BatchEnd::Finished);
    QTest::qWait(400);
    QVERIFY(bench.sink.messages().isEmpty());
    QCOMPARE(bench.messageFiles(u"Unreported"_s).size(), 1);
    QVERIFY2(batch->lines.first().contains(u"No relay address found"_s), qPrintable(batch->lines.first()));
    QVERIFY(bench.state().lstAbuse.isEmpty());
}

// While the batch works, a Start of either group is refused and says so; the
// batch reports its own messages unharmed.
void TestBatch::runCommandsAreIgnoredDuringTheBatch()
{
    MailBench bench;
    bench.deliver(u"Junk"_s, fileName(0), spam(u"first"_s));
    bench.deliver(u"Junk"_s, fileName(1), spam(u"second"_s));
    QStringList refusals;
    connect(&bench.workbench, &Workbench::mailboxLoadEnded, this, [&](bool loaded) {
        if (!loaded) {
            return;
        }
        bench.workbench.StartByHand();
        refusals.append(bench.state().txtWhoStatus);
        bench.workbench.StartFromMailbox();
        refusals.append(bench.state().txtWhoStatus);
    });
    const auto batch = bench.runBatch();
    QVERIFY(batch);
    QCOMPARE(batch->end, Workbench::BatchEnd::Finished);
    QCOMPARE(refusals.size(), 4);
    for (const QString& refusal : std::as_const(refusals)) {
        QVERIFY2(refusal.startsWith(u"The batch is running, so Start is ignored."_s), qPrintable(refusal));
    }
    QCOMPARE(reportedSubjects(bench.sink), (QStringList{u"first"_s, u"second"_s}));
    QCOMPARE(bench.registries.asked, (QStringList{u"ARIN 192.0.2.7"_s, u"ARIN 192.0.2.7"_s}));
}

void TestBatch::clearResultStopsTheBatch_data()
{
    QTest::addColumn<bool>("duringTheSend");
    QTest::addColumn<QStringList>("reported");
    QTest::addColumn<QString>("reason");
    // While the message is traced: nothing is sent and it stays.
    QTest::newRow("during the trace") << false << QStringList{}
                                      << u"Batch stopped: Clear Result was pressed while \"first\" was traced."_s;
    // While its complaint goes out: that message is finished, the next one waits.
    QTest::newRow("during the send") << true << QStringList{u"first"_s}
                                     << u"Batch stopped after \"first\": Clear Result was pressed."_s;
}

// Clear Result stops the batch, and the status line says why.
void TestBatch::clearResultStopsTheBatch()
{
    QFETCH(bool, duringTheSend);
    QFETCH(QStringList, reported);
    QFETCH(QString, reason);
    MailBench bench;
    bench.deliver(u"Junk"_s, fileName(0), spam(u"first"_s));
    bench.deliver(u"Junk"_s, fileName(1), spam(u"second"_s));
    bench.configure(u"Junk"_s, {}, {}, u"unreported=Unreported\n"_s);
    QSignalSpy ended(&bench.workbench, &Workbench::batchEnded);
    const auto clear = [&bench] { bench.workbench.ClearResult(); };
    if (duringTheSend) {
        // The complaint is handed to the mail thread right after the trace's end.
        connect(&bench.workbench, &Workbench::traceFinished, this,
                [&] { QTimer::singleShot(0, &bench.workbench, clear); });
    } else {
        connect(&bench.workbench, &Workbench::mailboxLoadEnded, this, clear);
    }
    const auto batch = bench.runBatch();
    QVERIFY(batch);
    QCOMPARE(batch->end, Workbench::BatchEnd::Stopped);
    QVERIFY2(batch->reason.startsWith(reason), qPrintable(batch->reason));
    QCOMPARE(bench.state().txtWhoStatus, batch->reason);
    QVERIFY(!bench.workbench.isTracing());
    QTest::qWait(400);
    QCOMPARE(reportedSubjects(bench.sink), reported);
    QCOMPARE(bench.messageFiles(u"Junk"_s).size(), 2 - reported.size());
    QVERIFY(bench.messageFiles(u"Unreported"_s).isEmpty());
    QCOMPARE(ended.size(), 1);
}

void TestBatch::trashKeepsReportedMessages()
{
    MailBench bench;
    bench.deliver(u"Junk"_s, fileName(0), spam(u"first"_s));
    bench.deliver(u"Junk"_s, fileName(1), spam(u"second"_s));
    bench.configure(u"Junk"_s, {}, {}, u"trash=Trash\n"_s);
    const auto batch = bench.runBatch();
    QVERIFY(batch);
    QCOMPARE(batch->end, Workbench::BatchEnd::Finished);
    QCOMPARE(bench.sink.messages().size(), 2);
    QVERIFY(bench.messageFiles(u"Junk"_s).isEmpty());
    QCOMPARE(bench.messageFiles(u"Trash"_s).size(), 2);
    QVERIFY(batch->lines.last().endsWith(u"sent and moved to Trash"_s));
}

// After a mailbox Start, a manual run of the user's own text with the batch
// box ticked sends nothing and deletes nothing.
void TestBatch::manualRunAfterMailboxStartTouchesNothing()
{
    MailBench bench;
    bench.deliver(u"Junk"_s, fileName(0), spam(u"kept"_s));
    QCOMPARE(bench.startFromMailbox(), true);
    QSignalSpy traced(&bench.workbench, &Workbench::traceFinished);
    QVERIFY(traced.wait(10000));

    QSignalSpy ended(&bench.workbench, &Workbench::batchEnded);
    bench.workbench.AutomateClicked(true);
    bench.workbench.setHeaderText(u"Received: from x ([192.0.2.7]) by y\r\n"_s);
    QVERIFY(bench.runTrace());
    QTest::qWait(300);
    QVERIFY(bench.sink.messages().isEmpty());
    QCOMPARE(bench.messageFiles(u"Junk"_s), QStringList{fileName(0)});
    QVERIFY(ended.isEmpty());
}

// Unticked while a message is being disposed of, the batch ends there: the
// next message is not loaded.
void TestBatch::untickingTheBoxEndsTheBatch()
{
    MailBench bench;
    bench.deliver(u"Junk"_s, fileName(0), spam(u"first"_s));
    bench.deliver(u"Junk"_s, fileName(1), spam(u"second"_s));
    connect(&bench.workbench, &Workbench::batchProgress, this, [&] { bench.workbench.AutomateClicked(false); });
    const auto batch = bench.runBatch();
    QVERIFY(batch);
    QCOMPARE(batch->end, Workbench::BatchEnd::Stopped);
    QCOMPARE(batch->reason, u"the batch box was unticked"_s);
    QCOMPARE(reportedSubjects(bench.sink), QStringList{u"first"_s});
    QCOMPARE(bench.messageFiles(u"Junk"_s), QStringList{fileName(1)});
}

// The IMAP server goes away after the first message: that one is reported and
// deleted, the failure is shown, and the rest waits for the next run.
void TestBatch::storeStoppedInTheMiddle()
{
    MailBench bench;
    DovecotServer dovecot(u"alice"_s, u"secret"_s);
    QVERIFY2(dovecot.errorString().isEmpty(), qPrintable(dovecot.errorString()));
    qputenv("ZELKOR_MAIL_PASSWORD", "secret");
    for (int i = 0; i < 3; ++i) {
        dovecot.deliver(u"Junk"_s, fileName(i), spam(u"offer %1"_s.arg(i)));
    }
    bench.caFile = dovecot.certificates().caFile;
    bench.configure(u"Junk"_s, u"imap://alice@localhost:%1"_s.arg(dovecot.imapPort()));
    connect(&bench.workbench, &Workbench::batchProgress, this, [&] { dovecot.stop(); });

    auto batch = bench.runBatch();
    QVERIFY(batch);
    QCOMPARE(batch->end, Workbench::BatchEnd::Stopped);
    QVERIFY2(batch->lines.size() == 1, qPrintable(batch->reason));
    QVERIFY2(batch->reason.startsWith(u"Something bad happened "_s) && batch->reason.contains(u"localhost"_s),
             qPrintable(batch->reason));
    QCOMPARE(reportedSubjects(bench.sink), QStringList{u"offer 0"_s});
    QCOMPARE(dovecot.messageFiles(u"Junk"_s).size(), 2);

    bench.workbench.disconnect(this);
    QVERIFY(dovecot.start());
    batch = bench.runBatch();
    QVERIFY(batch);
    QCOMPARE(batch->end, Workbench::BatchEnd::Finished);
    QCOMPARE(reportedSubjects(bench.sink), (QStringList{u"offer 0"_s, u"offer 1"_s, u"offer 2"_s}));
    QVERIFY(dovecot.messageFiles(u"Junk"_s).isEmpty());
    qunsetenv("ZELKOR_MAIL_PASSWORD");
}

// zelkor-report --mailbox --batch --yes over real spam in an IMAP Inbox: every
// message reported and deleted. A second batch with the transport down deletes
// nothing and fails.
void TestBatch::reportBatchEndToEnd()
{
    MailTestEnvironment environment;
    DovecotServer dovecot(u"alice"_s, u"secret"_s);
    QVERIFY2(dovecot.errorString().isEmpty(), qPrintable(dovecot.errorString()));
    SmtpSink sink({});
    DnsmasqServer dns({u"ptr-record=131.250.224.111.in-addr.arpa,mail.spam-a.example"_s,
                       u"ptr-record=2.19.90.209.in-addr.arpa,mx.spam-b.example"_s});
    QVERIFY2(dns.errorString().isEmpty(), qPrintable(dns.errorString()));
    TestWhoisServer arin;
    arin.setDefaultReply(TestWhoisServer::Reply::text(u"abuse-mailbox: abuse@net.example\n"_s));
    const QStringList files{u"fl-spam-broken-headers_cn.eml"_s, u"sa-spam-002.eml"_s};
    for (int i = 0; i < files.size(); ++i) {
        dovecot.deliver(u"INBOX"_s, fileName(i), testMessage(files[i]));
    }
    const auto configure = [&](quint16 smtpPort, const QString& folder = u"INBOX"_s) {
        environment.writeConfig(u"[store]\nurl=imap://alice@localhost:%1\nfolder=%4\n"
                                u"[transport]\nurl=smtp://127.0.0.1:%2\nfrom=jane@example.org\n"
                                u"[tls]\nrequired=false\nca_file=%3\n"_s.arg(dovecot.imapPort())
                                    .arg(smtpPort)
                                    .arg(dovecot.certificates().caFile, folder)
                                    .toUtf8());
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"ZELKOR_MAIL_PASSWORD"_s, u"secret"_s);
    env.insert(u"ZELKOR_DNS_SERVERS"_s, dns.serverAddress());
    env.insert(u"ZELKOR_WHOIS_SERVERS"_s, arin.mapEntry(u"WHOIS.ARIN.NET"_s));

    // The sink is down first: nothing may go.
    configure(closedPort());
    ReportOutcome outcome = runZelkorReport({u"--mailbox"_s, u"--batch"_s, u"--yes"_s}, env);
    QCOMPARE(outcome.exitCode, 3);
    QVERIFY2(outcome.err.contains("zelkor-report: the batch stopped: Something bad happened "),
             outcome.err.constData());
    QCOMPARE(dovecot.messageFiles(u"INBOX"_s).size(), 2);

    configure(sink.port());
    outcome = runZelkorReport({u"--mailbox"_s, u"--batch"_s, u"--yes"_s, u"--progress"_s}, env);
    QVERIFY2(outcome.exitCode == 0, outcome.err.constData());
    QVERIFY(outcome.out.isEmpty());
    QVERIFY(outcome.err.contains("zelkor-report: Warning: Zelkor is about to process ALL items in Inbox!\n"));
    QVERIFY(outcome.err.contains("zelkor-report: Finished: No items left to process\n"));
    QVERIFY2(outcome.err.contains("relays 209.90.19.2, 192.216.54.160; to ABUSE@SPAM-B.EXAMPLE, ABUSE@NET.EXAMPLE; "
                                  "sent and deleted\n"),
             outcome.err.constData());
    QVERIFY(dovecot.messageFiles(u"INBOX"_s).isEmpty());
    const QList<SmtpSink::Message> sent = sink.messages();
    QCOMPARE(sent.size(), 2);
    const QStringList expectedRecipients{u"ABUSE@SPAM-B.EXAMPLE"_s, u"ABUSE@NET.EXAMPLE"_s};
    const auto second = std::find_if(sent.begin(), sent.end(), [&](const SmtpSink::Message& message) {
        return message.recipients == expectedRecipients;
    });
    QVERIFY(second != sent.end());
    const QByteArray& data = second->data;
    // The mbox "From " line before the header is no header line.
    QByteArray raw = testMessage(files[1]);
    if (raw.startsWith("From ")) {
        raw.remove(0, raw.indexOf('\n') + 1);
    }
    const QByteArray expected =
        ComplaintBody(headerBlockOf(raw),
                      QString::fromUtf8(raw.mid(raw.indexOf("\n\n") + 2)).replace(u"\n"_s, u"\r\n"_s))
            .toUtf8();
    QCOMPARE(decodeQuotedPrintable(data.mid(data.indexOf("\r\n\r\n") + 4)), expected);

    // Without --yes the headless run cancels at the Inbox warning, however
    // the setting spells the Inbox; a trash folder that is the Inbox under
    // another spelling keeps the run from starting.
    dovecot.deliver(u"INBOX"_s, fileName(5), testMessage(files[0]));
    for (const QString& spelling : {u"INBOX"_s, u"/INBOX"_s, u"inbox/"_s}) {
        configure(sink.port(), spelling);
        outcome = runZelkorReport({u"--mailbox"_s, u"--batch"_s}, env);
        QVERIFY2(outcome.exitCode == 3 && outcome.err.contains("about to process ALL items in Inbox!"),
                 qPrintable(spelling + u": "_s + QString::fromUtf8(outcome.err)));
    }
    configure(sink.port(), u"INBOX\ntrash=/Inbox/"_s);
    outcome = runZelkorReport({u"--mailbox"_s, u"--batch"_s, u"--yes"_s}, env);
    QVERIFY2(outcome.exitCode == 2 && outcome.err.contains("[store] trash: "), outcome.err.constData());
    QCOMPARE(dovecot.messageFiles(u"INBOX"_s).size(), 1);
    QCOMPARE(sink.messages().size(), 2);
}

void TestBatch::reportBatchOnMaildir_data()
{
    QTest::addColumn<QString>("storeLines");
    QTest::addColumn<QString>("deliverTo");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("recipients");
    QTest::addColumn<QStringList>("options");

    // Every spelling that opens the Maildir's top folder raises the warning,
    // which a run without --yes answers Cancel.
    for (const QString& inbox : {u"INBOX"_s, u"/INBOX"_s, u"INBOX/"_s, u"inbox"_s}) {
        QTest::addRow("folder=%s", qPrintable(inbox))
            << u"folder=%1\n"_s.arg(inbox) << u"INBOX"_s << 3 << u"about to process ALL items in Inbox!"_s
            << QStringList{} << QStringList{};
    }
    // A destination that is the source folder would load the same message again and again.
    QTest::newRow("trash=Junk") << u"folder=Junk\ntrash=Junk\n"_s << u"Junk"_s << 2 << u"[store] trash"_s
                                << QStringList{} << QStringList{};
    QTest::newRow("unreported=/Junk/") << u"folder=Junk\nunreported=/Junk/\n"_s << u"Junk"_s << 2
                                       << u"[store] unreported"_s << QStringList{} << QStringList{};
    QTest::newRow("answer cut mid-address")
        << u"folder=Junk\n"_s << u"Junk"_s << 0 << u"sent and deleted"_s
        << QStringList{u"ABUSE@A.EXAMPLE"_s, u"ABUSE@NET.EXAMPLE"_s} << QStringList{};
    // Relay trust applies to the batch: it needs mail hosts, and then the
    // spam's only relay, a documentation address, leaves nobody to report.
    QTest::newRow("--trust without mail hosts")
        << u"folder=Junk\n"_s << u"Junk"_s << 3 << u"no mail hosts are configured"_s << QStringList{}
        << QStringList{u"--trust"_s};
    QTest::newRow("--trust --mailhost") << u"folder=Junk\n"_s << u"Junk"_s << 3 << u"No relay to report"_s
                                        << QStringList{}
                                        << QStringList{u"--trust"_s, u"--mailhost"_s, u"mx.a.example"_s};
}

// zelkor-report --mailbox --batch over a Maildir, without --yes.
void TestBatch::reportBatchOnMaildir()
{
    QFETCH(QString, storeLines);
    QFETCH(QString, deliverTo);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QStringList, recipients);
    QFETCH(QStringList, options);
    MailBench bench;
    bench.registries.server(Registry::ARIN)
        .setDefaultReply(TestWhoisServer::Reply::resetAfter(
            "abuse-mailbox: abuse@net.example\nabuse-mailbox: abuse-x@fault-whois.ex", 0ms));
    DnsmasqServer dns({u"ptr-record=7.2.0.192.in-addr.arpa,mx.a.example"_s});
    QVERIFY2(dns.errorString().isEmpty(), qPrintable(dns.errorString()));
    bench.deliver(deliverTo, fileName(0), spam(u"first"_s));
    const QString folder = storeLines.section(u'\n', 0, 0).section(u'=', 1);
    bench.configure(folder, {}, {}, storeLines.section(u'\n', 1));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"ZELKOR_DNS_SERVERS"_s, dns.serverAddress());
    env.insert(u"ZELKOR_WHOIS_SERVERS"_s, bench.registries.environmentValue());

    const ReportOutcome outcome =
        runZelkorReport(QStringList{u"--mailbox"_s, u"--batch"_s, u"--progress"_s} + options, env);
    QVERIFY2(outcome.exitCode == exitCode, outcome.err.constData());
    QVERIFY2(outcome.err.contains(message.toUtf8()), outcome.err.constData());
    QCOMPARE(bench.messageFiles(deliverTo).size(), recipients.isEmpty() ? 1 : 0);
    QCOMPARE(bench.sink.messages().size(), recipients.isEmpty() ? 0 : 1);
    if (!recipients.isEmpty()) {
        QCOMPARE(bench.sink.messages().first().recipients, recipients);
    }
    if (exitCode == 2) {
        QVERIFY(bench.registries.asked.isEmpty());
        QCOMPARE(outcome.err.count('\n'), 1);
    }
}

// The same batch through the window: the batch box, the mailbox Start, and
// the "Finished" box at the end.
void TestBatch::windowRunsTheBatch()
{
    MailTestEnvironment environment;
    DovecotServer dovecot(u"alice"_s, u"secret"_s);
    QVERIFY2(dovecot.errorString().isEmpty(), qPrintable(dovecot.errorString()));
    qputenv("ZELKOR_MAIL_PASSWORD", "secret");
    SmtpSink sink({});
    RegistryServers registries;
    registries.server(Registry::ARIN).setDefaultReply(TestWhoisServer::Reply::text(u"% No contact is listed.\n"_s));
    FakeResolver resolver;
    resolver.answers.insert(u"192.0.2.7"_s, {u"mx.a.example"_s, 0});
    QTemporaryDir programDirectory;
    for (int i = 0; i < 2; ++i) {
        dovecot.deliver(u"Junk"_s, fileName(i), spam(u"offer %1"_s.arg(i)));
    }
    environment.writeConfig(
        u"[store]\nurl=imap://alice@localhost:%1\nfolder=Junk\n[transport]\nurl=smtp://"
        u"127.0.0.1:%2\nfrom=jane@example.org\n[tls]\nrequired=false\nca_file=%3\n"_s.arg(dovecot.imapPort())
            .arg(sink.port())
            .arg(dovecot.certificates().caFile)
            .toUtf8());
    frmMain window({resolver, programDirectory.path(), {200ms, registries.serverMap()}, {}});
    QStringList boxes;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes.append(box->windowTitle() + u": "_s + box->text());
            box->accept();
        }
    });
    closer.start(50ms);

    QSignalSpy ended(&window.workbench(), &Workbench::batchEnded);
    auto* batchBox = window.findChild<QCheckBox*>(u"chkAutomate"_s);
    QTest::mouseClick(batchBox, Qt::LeftButton, {}, QPoint(5, batchBox->height() / 2));
    QTest::mouseClick(window.findChild<QPushButton*>(u"cmdUseOutlook"_s), Qt::LeftButton);
    QVERIFY(ended.wait(30000));
    QVERIFY2(ended.first().first().value<Workbench::BatchEnd>() == Workbench::BatchEnd::Finished,
             qPrintable(ended.first().at(1).toString()));
    QCOMPARE(boxes, QStringList{Finished});
    QCOMPARE(reportedSubjects(sink), (QStringList{u"offer 0"_s, u"offer 1"_s}));
    QVERIFY(dovecot.messageFiles(u"Junk"_s).isEmpty());
    qunsetenv("ZELKOR_MAIL_PASSWORD");
}

QTEST_MAIN(TestBatch)
#include "tst_batch.moc"
