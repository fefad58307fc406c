#include "store/databasename.h"
#include "store/storeerror.h"

#include <QTest>

using namespace winwarden;
using namespace Qt::StringLiterals;

class TestDatabaseName final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // "host|port|database|user|options" for a server, the display form, whether a password went.
    void namesAreReadAndShownWithoutPasswords_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parts");
        QTest::addColumn<QString>("display");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("file") << u"规则/x.mdb"_s << QString() << u"规则/x.mdb"_s << false;
        QTest::newRow("file like a uri")
            << u"postgresql:x"_s << QString() << u"postgresql:x"_s << false;
        QTest::newRow("defaults") << u"postgresql://"_s << u"||||"_s << u"postgresql://"_s << false;
        QTest::newRow("full") << u"postgres://Lehrer:pw%40x@db.school:6543/%E8%A7%84%E5%88%99"_s
                              << u"db.school|6543|规则|Lehrer|"_s
                              << u"postgres://Lehrer@db.school:6543/%E8%A7%84%E5%88%99"_s << true;
        QTest::newRow("socket and options")
            << u"postgresql:///rules?host=%2Frun%2Fpg&password=pw&sslmode=require&user=t"_s
            << u"/run/pg||rules|t|sslmode=require"_s
            << u"postgresql:///rules?host=%2Frun%2Fpg&sslmode=require&user=t"_s << true;
        QTest::newRow("hosts") << u"postgresql://u:@[::1]:5433,b/r"_s << u"::1,b|5433,|r|u|"_s
                               << u"postgresql://u@[::1]:5433,b/r"_s << true;
    }
    void namesAreReadAndShownWithoutPasswords() {
        QFETCH(QString, name);
        QFETCH(QString, parts);
        QFETCH(QString, display);
        QFETCH(bool, dropped);
        const DatabaseLocation location = ParseDatabaseName(name);
        QCOMPARE(location.engine == DatabaseLocation::Engine::Postgres, !parts.isNull());
        if (parts.isNull())
            QCOMPARE(location.path, name);
        else
            QCOMPARE(QStringList({location.host, location.port, location.database, location.user,
                                  location.options.join(u' ')})
                         .join(u'|'),
                     parts);
        QCOMPARE(location.display, display);
        QCOMPARE(DatabaseDisplayName(name), display);
        QCOMPARE(location.passwordDropped, dropped);
    }

    void badUrisAreRefusedWithoutTheirPassword() {
        for (const QString& name :
             {u"postgresql://u:secret@h:99999/r"_s, u"postgresql://u:secret@h/r?Bad=1"_s}) {
            QVERIFY_THROWS_EXCEPTION(StoreError, ParseDatabaseName(name));
            QVERIFY(!DatabaseDisplayName(name).contains(u"secret"_s));
        }
        qputenv("WINWARDEN_DATABASE", "postgresql://u:secret@h/r");
        QCOMPARE(DatabaseNameFromEnvironment(), u"postgresql://u@h/r"_s);
        qputenv("WINWARDEN_DATABASE", "");
        QCOMPARE(DatabaseNameFromEnvironment(), u"winwarden.mdb"_s);
    }
};

QTEST_APPLESS_MAIN(TestDatabaseName)
#include "test_databasename.moc"
