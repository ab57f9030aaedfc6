// SPDX-License-Identifier: GPL-3.0-or-later
// The account settings file, where passwords come from, and the rewrite of one
// key of the file.
#include "common/SettingsFile.h"
#include "mailbox/FolderName.h"
#include "mailbox/MailPasswords.h"
#include "mailbox/MailSettings.h"
#include "tests/support/MailTestEnvironment.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(foldername::Rules)

namespace {

int modeOf(const QString& path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes `directory` one that no file can be made in (read-only, and for root,
// whom permissions do not stop, immutable), or undoes that; whether it is so.
bool lockDirectory(const QString& directory, bool locked)
{
    const QByteArray path = QFile::encodeName(directory);
    ::chmod(path.constData(), locked ? 0500 : 0700);
    if (const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY); fd >= 0) {
        int flags = 0;
        if (::geteuid() == 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = locked ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
    QFile probe(directory + u"/probe"_s);
    const bool writable = probe.open(QIODevice::WriteOnly);
    probe.remove();
    return !writable;
}

} // namespace

class TestMailSettings final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MailTestEnvironment> m_environment;

private Q_SLOTS:
    void initTestCase() { m_environment = std::make_unique<MailTestEnvironment>(); }

    void cleanup()
    {
        QFile::remove(m_environment->configFile());
        qunsetenv("ZELKOR_MAIL_PASSWORD");
        qunsetenv("ZELKOR_SMTP_PASSWORD");
    }

    void defaultsWithoutFile()
    {
        QCOMPARE(MailSettings::defaultPath(), m_environment->configFile());
        const auto loaded = MailSettings::load(MailSettings::defaultPath());
        QVERIFY(loaded.ok());
        const MailSettings& settings = loaded.value();
        QCOMPARE(settings.storeUrl.scheme(), u"maildir"_s);
        QCOMPARE(settings.storeUrl.path(), QDir::homePath() + u"/Maildir"_s);
        QCOMPARE(settings.folder, u"Junk"_s);
        QCOMPARE(settings.transportUrl.toString(), u"sendmail://localhost"_s);
        QVERIFY(!settings.from.isEmpty());
        QCOMPARE(settings.tlsRequired, true);
        QCOMPARE(settings.timeoutMs, 30000);
    }

    void values_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("tlsRequired");
        QTest::addColumn<int>("timeoutMs");
        const QString home = u"maildir://localhost"_s + QDir::homePath() + u"/Maildir"_s;
        QTest::newRow("comma in the sender stays one value")
            << QByteArray("[transport]\nfrom=Doe, Jane <j@x.org>\n") << u"Doe, Jane <j@x.org>"_s << home << u"Junk"_s
            << true << 30000;
        QTest::newRow("several commas, blanks around =")
            << QByteArray("[transport]\nfrom = a, b, c <abc@x.org>  \n") << u"a, b, c <abc@x.org>"_s << home
            << u"Junk"_s << true << 30000;
        QTest::newRow("quoted value keeps ; and blanks")
            << QByteArray("[transport]\nfrom=\" Jane; Doe <j@x.org> \"\n") << u" Jane; Doe <j@x.org> "_s << home
            << u"Junk"_s << true << 30000;
        QTest::newRow("comment after a value")
            << QByteArray("[store]\nurl=imaps://jane@imap.example.org   ; the provider\nfolder=Spam/Old # aged\n"
                          "[tls]\nrequired=false\n[network]\ntimeout=2.5\n")
            << QString() << u"imaps://jane@imap.example.org"_s << u"Spam/Old"_s << false << 2500;
        QTest::newRow("CR LF file, section names in any case")
            << QByteArray("[Store]\r\nurl=imap://jane%40example.org@imap.example.org:143\r\n[NETWORK]\r\ntimeout=7\r\n")
            << QString() << u"imap://jane%40example.org@imap.example.org:143"_s << u"Junk"_s << true << 7000;
        QTest::newRow("other sections ignored") << QByteArray("[window]\nfrom=nothing, here\n[store]\nfolder=INBOX\n")
                                                << QString() << home << u"INBOX"_s << true << 30000;
    }

    void values()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, from);
        QFETCH(QString, store);
        QFETCH(QString, folder);
        QFETCH(bool, tlsRequired);
        QFETCH(int, timeoutMs);
        m_environment->writeConfig(text);
        const auto loaded = MailSettings::load(MailSettings::defaultPath());
        QVERIFY2(loaded.ok(), qPrintable(loaded.error().description));
        if (!from.isNull()) {
            QCOMPARE(loaded.value().from, from);
        }
        QCOMPARE(loaded.value().storeUrl.toString(), store);
        QCOMPARE(loaded.value().folder, folder);
        QCOMPARE(loaded.value().tlsRequired, tlsRequired);
        QCOMPARE(loaded.value().timeoutMs, timeoutMs);
    }

    void errors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("names");
        QTest::newRow("store scheme") << QByteArray("[store]\nurl=pop3://mail.example.org\n") << u"[store] url"_s;
        QTest::newRow("maildir on another host")
            << QByteArray("[store]\nurl=maildir://server/home/j/Maildir\n") << u"[store] url"_s;
        QTest::newRow("password in the address")
            << QByteArray("[transport]\nurl=smtp://j:hunter2@smtp.example.org\n") << u"[transport] url"_s;
        QTest::newRow("transport scheme")
            << QByteArray("[transport]\nurl=http://example.org\n") << u"[transport] url"_s;
        QTest::newRow("IMAP without a host") << QByteArray("[store]\nurl=imap:///INBOX\n") << u"[store] url"_s;
        QTest::newRow("sendmail on another host")
            << QByteArray("[transport]\nurl=sendmail://mail.example.org\n") << u"[transport] url"_s;
        QTest::newRow("timeout not a number") << QByteArray("[network]\ntimeout=soon\n") << u"[network] timeout"_s;
        QTest::newRow("timeout zero") << QByteArray("[network]\ntimeout=0\n") << u"[network] timeout"_s;
        QTest::newRow("required not a truth value") << QByteArray("[tls]\nrequired=maybe\n") << u"[tls] required"_s;
        QTest::newRow("missing CA file") << QByteArray("[tls]\nca_file=/nonexistent/ca.pem\n") << u"[tls] ca_file"_s;
        QTest::newRow("unclosed quote") << QByteArray("[transport]\nfrom=\"Jane\n") << u"[transport] from"_s;
    }

    void errors()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, names);
        m_environment->writeConfig(text);
        const auto loaded = MailSettings::load(MailSettings::defaultPath());
        QCOMPARE(loaded.error().kind, MailFailure::Settings);
        QVERIFY2(loaded.error().description.contains(names), qPrintable(loaded.error().description));
        QVERIFY2(loaded.error().description.contains(m_environment->configFile()),
                 qPrintable(loaded.error().description));
        QVERIFY(!loaded.error().description.contains(u"hunter2"_s));
    }

    // The folder a name opens: levels split on "/" (and "." in a Maildir),
    // empty ones dropped, INBOX in any case the Inbox; what the caption shows.
    void folderLevels_data()
    {
        using foldername::Rules;
        QTest::addColumn<Rules>("rules");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("levels");
        QTest::addColumn<QString>("shown");
        const QStringList inbox{u"INBOX"_s};
        QTest::newRow("IMAP INBOX") << Rules::Imap << u"INBOX"_s << inbox << u"Inbox"_s;
        QTest::newRow("IMAP inbox") << Rules::Imap << u"inbox"_s << inbox << u"Inbox"_s;
        QTest::newRow("IMAP /INBOX") << Rules::Imap << u"/INBOX"_s << inbox << u"Inbox"_s;
        QTest::newRow("IMAP INBOX/") << Rules::Imap << u"INBOX/"_s << inbox << u"Inbox"_s;
        QTest::newRow("IMAP below the inbox")
            << Rules::Imap << u"inbox/Spam"_s << QStringList{u"INBOX"_s, u"Spam"_s} << u"INBOX/Spam"_s;
        QTest::newRow("IMAP case kept") << Rules::Imap << u"junk"_s << QStringList{u"junk"_s} << u"junk"_s;
        QTest::newRow("IMAP empty levels")
            << Rules::Imap << u"/Spam//Old/"_s << QStringList{u"Spam"_s, u"Old"_s} << u"Spam/Old"_s;
        QTest::newRow("IMAP dot is no level") << Rules::Imap << u"A.B"_s << QStringList{u"A.B"_s} << u"A.B"_s;
        QTest::newRow("IMAP Inboxes") << Rules::Imap << u"Inboxes"_s << QStringList{u"Inboxes"_s} << u"Inboxes"_s;
        QTest::newRow("IMAP slashes only") << Rules::Imap << u"/"_s << QStringList{} << QString();
        QTest::newRow("Maildir empty") << Rules::Maildir << QString() << inbox << u"Inbox"_s;
        QTest::newRow("Maildir /") << Rules::Maildir << u"/"_s << inbox << u"Inbox"_s;
        QTest::newRow("Maildir Inbox/") << Rules::Maildir << u"Inbox/"_s << inbox << u"Inbox"_s;
        QTest::newRow("Maildir ..") << Rules::Maildir << u".."_s << inbox << u"Inbox"_s;
        QTest::newRow("Maildir dot levels") << Rules::Maildir << u".A.B"_s << QStringList{u"A"_s, u"B"_s} << u"A/B"_s;
        QTest::newRow("Maildir a//b") << Rules::Maildir << u"a//b"_s << QStringList{u"a"_s, u"b"_s} << u"a/b"_s;
        QTest::newRow("Maildir ../x") << Rules::Maildir << u"../x"_s << QStringList{u"x"_s} << u"x"_s;
        QTest::newRow("Maildir below INBOX")
            << Rules::Maildir << u"INBOX/Sub"_s << QStringList{u"INBOX"_s, u"Sub"_s} << u"INBOX/Sub"_s;
    }

    void folderLevels()
    {
        QFETCH(foldername::Rules, rules);
        QFETCH(QString, name);
        QFETCH(QStringList, levels);
        QFETCH(QString, shown);
        QCOMPARE(foldername::levels(rules, name), levels);
        QCOMPARE(foldername::shownName(rules, name), shown);
        QCOMPARE(foldername::isInbox(rules, name), shown == u"Inbox"_s);
    }

    // A Maildir folder's directory never lies outside the Maildir.
    void maildirDirectory_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("directory");
        QTest::newRow("top") << u"INBOX"_s << u"/m"_s;
        QTest::newRow("slash") << u"/"_s << u"/m"_s;
        QTest::newRow("dots") << u".."_s << u"/m"_s;
        QTest::newRow("a folder") << u"Junk"_s << u"/m/.Junk"_s;
        QTest::newRow("empty level") << u"a//b"_s << u"/m/.a.b"_s;
        QTest::newRow("climbing out") << u"../../etc"_s << u"/m/.etc"_s;
        QTest::newRow("trailing dot") << u"Junk."_s << u"/m/.Junk"_s;
    }

    void maildirDirectory()
    {
        QFETCH(QString, name);
        QFETCH(QString, directory);
        QCOMPARE(foldername::maildirDirectory(u"/m"_s, name), directory);
    }

    void sameOrInside_data()
    {
        using foldername::Rules;
        QTest::addColumn<Rules>("rules");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::addColumn<bool>("aInsideB");
        QTest::newRow("IMAP INBOX spellings") << Rules::Imap << u"INBOX"_s << u"/inbox/"_s << true << false;
        QTest::newRow("IMAP names keep their case") << Rules::Imap << u"Junk"_s << u"junk"_s << false << false;
        QTest::newRow("IMAP below") << Rules::Imap << u"Junk//Old"_s << u"Junk"_s << false << true;
        QTest::newRow("IMAP below the inbox") << Rules::Imap << u"Inbox/Old"_s << u"INBOX"_s << false << true;
        QTest::newRow("IMAP a longer name") << Rules::Imap << u"JunkOld"_s << u"Junk"_s << false << false;
        QTest::newRow("IMAP above") << Rules::Imap << u"Junk"_s << u"Junk/Old"_s << false << false;
        QTest::newRow("Maildir dot and slash") << Rules::Maildir << u"A.B"_s << u"/A/B"_s << true << false;
        QTest::newRow("Maildir below") << Rules::Maildir << u"Junk.Old"_s << u"Junk/"_s << false << true;
        QTest::newRow("Maildir top spellings") << Rules::Maildir << QString() << u"inbox"_s << true << false;
        QTest::newRow("Maildir folders lie beside the top")
            << Rules::Maildir << u"Trash"_s << u"INBOX"_s << false << false;
    }

    void sameOrInside()
    {
        QFETCH(foldername::Rules, rules);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QFETCH(bool, aInsideB);
        QCOMPARE(foldername::sameFolder(rules, a, b), same);
        QCOMPARE(foldername::sameFolder(rules, b, a), same);
        QCOMPARE(foldername::isInside(rules, a, b), aInsideB);
    }

    // A trash or unreported folder that opens the source folder, or lies inside
    // it or around it, is refused whatever the order of the keys; the store's
    // url decides the spelling rules.
    void folderKeys_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("refusedKey");
        const QByteArray imap = "url=imap://jane@imap.example.org\n";
        const QByteArray maildir = "url=maildir://localhost/home/jane/Maildir\n";
        auto store = [](const QByteArray& keys) { return QByteArray("[store]\n" + keys); };
        QTest::newRow("IMAP /inbox/ is INBOX") << store(imap + "folder=INBOX\ntrash=/inbox/\n") << u"trash"_s;
        QTest::newRow("IMAP INBOX/ is inbox") << store(imap + "folder=INBOX/\nunreported=inbox\n") << u"unreported"_s;
        QTest::newRow("keys in another order") << store("trash=Spam/\nfolder=/Spam\n" + imap) << u"trash"_s;
        QTest::newRow("the default source folder") << store(imap + "unreported=Junk\n") << u"unreported"_s;
        QTest::newRow("trash and unreported one folder")
            << store(imap + "trash=Old/\nunreported=/Old\n") << u"unreported"_s;
        QTest::newRow("unreported inside the trash")
            << store(imap + "trash=Trash\nunreported=Trash/Unreported\n") << u"unreported"_s;
        QTest::newRow("trash inside unreported")
            << store(maildir + "trash=Kept.Reported\nunreported=Kept\n") << u"unreported"_s;
        // A folder below or above the source is another folder: nothing is loaded twice.
        QTest::newRow("destination inside the source")
            << store(imap + "folder=Junk\ntrash=Junk/Reported\n") << QString();
        QTest::newRow("source inside the destination")
            << store(imap + "folder=Archive/Junk\nunreported=Archive\n") << QString();
        QTest::newRow("IMAP slashes only") << store(imap + "folder=//\n") << u"folder"_s;
        QTest::newRow("Maildir dotted spelling") << store(maildir + "trash=.Junk\n") << u"trash"_s;
        QTest::newRow("Maildir rules though the url comes last")
            << store("folder=A.B\ntrash=A/B\n" + maildir) << u"trash"_s;
        QTest::newRow("Maildir without a url: two spellings of the top")
            << store("folder=inbox\nunreported=/\n") << u"unreported"_s;
        QTest::newRow("IMAP: the same names are other folders")
            << store("folder=A.B\ntrash=A/B\nunreported=junk\n" + imap) << QString();
        QTest::newRow("a longer name is beside") << store(imap + "folder=Junk\ntrash=JunkOld\n") << QString();
        QTest::newRow("Maildir top and a folder")
            << store(maildir + "folder=INBOX\ntrash=Trash\nunreported=Junk/Unreported\n") << QString();
    }

    void folderKeys()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, refusedKey);
        const auto parsed = MailSettings::parse(text, u"zelkor.conf"_s, true);
        if (refusedKey.isEmpty()) {
            QVERIFY2(parsed.ok(), qPrintable(parsed.error().description));
            return;
        }
        QCOMPARE(parsed.error().kind, MailFailure::Settings);
        const QString description = parsed.error().description;
        QVERIFY2(description.startsWith(u"zelkor.conf: [store] %1: "_s.arg(refusedKey)), qPrintable(description));
        QVERIFY2(!description.contains(u'\n'), qPrintable(description));
    }

    void passwordKey_data()
    {
        QTest::addColumn<QFileDevice::Permissions>("permissions");
        QTest::addColumn<bool>("accepted");
        const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QTest::newRow("owner only (0600)") << QFileDevice::Permissions(owner) << true;
        QTest::newRow("group readable (0640)") << (owner | QFileDevice::ReadGroup) << false;
        QTest::newRow("world readable (0644)") << (owner | QFileDevice::ReadGroup | QFileDevice::ReadOther) << false;
    }

    // A password= key is refused unless only the owner can read the file, and
    // the refusal does not repeat the password.
    void passwordKey()
    {
        QFETCH(QFileDevice::Permissions, permissions);
        QFETCH(bool, accepted);
        m_environment->writeConfig("[store]\nurl=imaps://jane@imap.example.org\npassword=\"open; sesame\"\n",
                                   permissions);
        const auto loaded = MailSettings::load(MailSettings::defaultPath());
        QCOMPARE(loaded.ok(), accepted);
        if (accepted) {
            QCOMPARE(lookupMailPassword(MailRole::Store, loaded.value()), std::optional<QString>(u"open; sesame"_s));
        } else {
            QVERIFY2(loaded.error().description.contains(u"[store] password"_s),
                     qPrintable(loaded.error().description));
            QVERIFY(!loaded.error().description.contains(u"sesame"_s));
        }
    }

    // Without a secret store: ZELKOR_SMTP_PASSWORD for the transport when set,
    // else ZELKOR_MAIL_PASSWORD for both; no password for accounts without a user.
    void passwordFromEnvironment_data()
    {
        QTest::addColumn<QString>("storeUrl");
        QTest::addColumn<QString>("transportUrl");
        QTest::addColumn<bool>("smtpVariable");
        QTest::addColumn<QString>("storePassword");
        QTest::addColumn<QString>("transportPassword");
        QTest::newRow("one password for both") << u"imap://j@h"_s << u"smtp://j@h"_s << false << u"mail"_s << u"mail"_s;
        QTest::newRow("own password for the transport")
            << u"imap://j@h"_s << u"smtp://j@h"_s << true << u"mail"_s << u"smtp"_s;
        QTest::newRow("no user, no password") << u"imap://h"_s << u"smtp://h"_s << true << QString() << QString();
        QTest::newRow("maildir and sendmail")
            << u"maildir://localhost/m"_s << u"sendmail://localhost"_s << true << QString() << QString();
    }

    void passwordFromEnvironment()
    {
        QFETCH(QString, storeUrl);
        QFETCH(QString, transportUrl);
        QFETCH(bool, smtpVariable);
        QFETCH(QString, storePassword);
        QFETCH(QString, transportPassword);
        qputenv("ZELKOR_MAIL_PASSWORD", "mail");
        if (smtpVariable) {
            qputenv("ZELKOR_SMTP_PASSWORD", "smtp");
        }
        MailSettings settings = MailSettings::defaults();
        settings.storeUrl = QUrl(storeUrl);
        settings.transportUrl = QUrl(transportUrl);
        auto asText = [](const std::optional<QString>& password) { return password.value_or(QString()); };
        QCOMPARE(asText(lookupMailPassword(MailRole::Store, settings)), storePassword);
        QCOMPARE(asText(lookupMailPassword(MailRole::Transport, settings)), transportPassword);
    }

    // A password never crosses the network in plain text, whatever [tls]
    // required says; mail to this machine may stay plain when allowed.
    void tlsForPasswords_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("required");
        QTest::addColumn<bool>("mustSwitch");
        QTest::newRow("required") << u"smtp://mail.example.org"_s << true << true;
        QTest::newRow("not required, no user") << u"smtp://mail.example.org"_s << false << false;
        QTest::newRow("not required, a user on another host") << u"imap://jane@mail.example.org"_s << false << true;
        QTest::newRow("a user at an address of the network") << u"smtp://jane@192.0.2.25"_s << false << true;
        QTest::newRow("a user on localhost") << u"imap://jane@LocalHost:1143"_s << false << false;
        QTest::newRow("a user on 127.0.0.1") << u"smtp://jane@127.0.0.1:2525"_s << false << false;
        QTest::newRow("a user on ::1") << u"smtp://jane@[::1]:2525"_s << false << false;
        QTest::newRow("a user on 127.1.2.3") << u"smtp://jane@127.1.2.3"_s << false << false;
        QTest::newRow("a host named like loopback") << u"smtp://jane@127.0.0.1.example.org"_s << false << true;
    }

    void tlsForPasswords()
    {
        QFETCH(QString, url);
        QFETCH(bool, required);
        QFETCH(bool, mustSwitch);
        QCOMPARE(mustSwitchToTls(QUrl(url), required), mustSwitch);
    }

    // writeSettingsValue("trust", "mailhosts", value). A null `before` is no
    // file; a null `after` a write that must fail and leave the file as it was.
    // "link": the file is reached through a symbolic link; "locked": its
    // directory is not writable.
    void writeValue_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        const QByteArray others = "[store]\nurl=imap://alice@mail.example   ; the provider\n# mailhosts=10.0.0.0/8\n\n";
        QTest::newRow("key replaced, comments and other sections kept")
            << QByteArray("; Zelkor\n" + others + "[trust]\nmailhosts = 198.18.0.1 ; old\ntrace_beyond=false\n") << 0644
            << QString() << u"provider.example,198.18.0.1"_s
            << QByteArray("; Zelkor\n" + others +
                          "[trust]\nmailhosts = provider.example,198.18.0.1\ntrace_beyond=false\n");
        QTest::newRow("key and section in another case, CR LF and a byte-order mark kept")
            << QByteArray("\xef\xbb\xbf[Trust]\r\nMailHosts=old\r\n") << 0600 << QString() << u"new"_s
            << QByteArray("\xef\xbb\xbf[Trust]\r\nMailHosts=new\r\n");
        QTest::newRow("the key's last line is the one readers take")
            << QByteArray("[trust]\nmailhosts=a\n[store]\nfolder=Junk\n[trust]\nmailhosts=b\n") << 0644 << QString()
            << u"c"_s << QByteArray("[trust]\nmailhosts=a\n[store]\nfolder=Junk\n[trust]\nmailhosts=c\n");
        QTest::newRow("added after the section's last key, not in another section")
            << QByteArray("[store]\nmailhosts=x\n[trust]\nenabled=true\n; next\n\n[network]\n") << 0644 << QString()
            << u"new"_s
            << QByteArray("[store]\nmailhosts=x\n[trust]\nenabled=true\nmailhosts=new\n; next\n\n[network]\n");
        QTest::newRow("a commented-out key is not the key")
            << QByteArray("[trust]\n;mailhosts=old\n") << 0644 << QString() << u"new"_s
            << QByteArray("[trust]\nmailhosts=new\n;mailhosts=old\n");
        QTest::newRow("section added after a CR LF last line without its line break")
            << QByteArray("[store]\r\nfolder=Junk") << 0640 << QString() << u"new"_s
            << QByteArray("[store]\r\nfolder=Junk\r\n\r\n[trust]\r\nmailhosts=new\r\n");
        QTest::newRow("no file: made readable by its owner only")
            << QByteArray() << 0 << QString() << u"new"_s << QByteArray("[trust]\nmailhosts=new\n");
        QTest::newRow("a value readers would cut is quoted")
            << QByteArray("[trust]\nmailhosts=old\n") << 0644 << QString() << u" a #b\"\\"_s
            << QByteArray("[trust]\nmailhosts=\" a #b\\\"\\\\\"\n");
        QTest::newRow("through a link, which stays one")
            << QByteArray("[store]\npassword=secret\n") << 0600 << u"link"_s << u"new"_s
            << QByteArray("[store]\npassword=secret\n\n[trust]\nmailhosts=new\n");
        QTest::newRow("read-only directory")
            << QByteArray("[trust]\nmailhosts=old\n") << 0600 << u"locked"_s << u"new"_s << QByteArray();
        QTest::newRow("a file readers cannot read")
            << QByteArray("[trust\nmailhosts=old\n") << 0600 << QString() << u"new"_s << QByteArray();
        QTest::newRow("a value with a line break")
            << QByteArray("[trust]\n") << 0600 << QString() << u"a\nenabled=true"_s << QByteArray();
    }

    void writeValue()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, mode);
        QFETCH(QString, setup);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        QTemporaryDir directory;
        const QString folder = directory.filePath(u"zelkor"_s);
        const QString path = folder + u"/zelkor.conf"_s;
        const QString real = setup == u"link" ? directory.filePath(u"zelkor.conf"_s) : path;
        QDir().mkpath(folder);
        if (!before.isNull()) {
            QFile file(real);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
            file.close();
            QCOMPARE(::chmod(QFile::encodeName(real).constData(), mode_t(mode)), 0);
        }
        if (setup == u"link") {
            QVERIFY(QFile::link(u"../zelkor.conf"_s, path));
        }
        const auto unlock = qScopeGuard([&] { lockDirectory(folder, false); });
        if (setup == u"locked" && !lockDirectory(folder, true)) {
            QSKIP("no directory here can be made unwritable for this user");
        }

        QString error;
        const bool written = writeSettingsValue(path, u"trust"_s, u"mailhosts"_s, value, &error);
        QVERIFY2(written == !after.isNull(), qPrintable(error));
        QVERIFY2(written || error.startsWith(path + u": "_s), qPrintable(error));
        QCOMPARE(contentsOf(real), written ? after : before);
        QCOMPARE(modeOf(real), mode != 0 ? mode : 0600);
        QCOMPARE(QFileInfo(path).isSymLink(), setup == u"link");
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{u"zelkor.conf"_s});
        if (written) {
            // Readers take the value as written, whole.
            QString taken;
            for (const SettingsEntry& entry : readSettingsText(after, path).entries) {
                taken = entry.section == u"trust" && entry.key == u"mailhosts" ? entry.value : taken;
            }
            QCOMPARE(taken, value);
        }
    }
};

QTEST_GUILESS_MAIN(TestMailSettings)
#include "tst_mailsettings.moc"
