// A program on 127.0.0.1 that pretends to be the register's server and asks
// for the password in clear text: with the settings a new server address gets,
// it receives nothing.
#include "common/ConnectionFailed.h"
#include "db/PgConnection.h"
#include "services/ServerAddress.h"
#include "services/ServerMessages.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtEndian>
#include <QtTest>

namespace {

// Both codes sit in the four bytes where an ordinary startup packet has its protocol version. That
// lets serve() read one fixed position and tell the three kinds of packet apart.
constexpr quint32 kSslRequest = 80877103;
constexpr quint32 kGssRequest = 80877104;
// The ü takes two bytes in UTF-8, so the final comparison also shows that the password kept its
// encoding on the way through libpq.
const QString kPassword = QStringLiteral("geheim-Büro-42");

// Speaks as much of PostgreSQL's protocol as it takes to be asked for a
// password: TLS if it has a certificate and the client asks, then
// "AuthenticationCleartextPassword", then records what comes.
class FakeServer final : public QTcpServer {
public:
    FakeServer(const QSslCertificate& certificate, const QSslKey& key) : certificate_(certificate), key_(key) {}

    // Switches serve() from startup packets, which begin with their length, to later messages,
    // which begin with a type byte. It belongs to the server and not to a connection, so each test
    // row makes its own FakeServer.
    bool startup_seen = false;
    bool tls_used = false;
    // Stays without a value until a password message arrives. Nothing received and an empty
    // password are therefore two different results.
    std::optional<QByteArray> password;

protected:
    // The override is needed because QTcpServer would create a plain QTcpSocket, which cannot
    // switch to TLS halfway through a conversation. It runs in the event loop of the test's own
    // thread.
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(certificate_);
        socket->setPrivateKey(key_);
        // TCP may split one message over several readyRead signals or deliver several at once, so
        // the bytes are gathered here between calls. The buffer lives exactly as long as the
        // socket.
        auto* buffer = new QByteArray;
        connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            serve(*socket, *buffer);
        });
    }

private:
    // Takes complete messages from the front of the buffer and returns as soon as one is
    // incomplete. The next readyRead calls it again with the same buffer, so nothing is read
    // twice.
    void serve(QSslSocket& socket, QByteArray& in)
    {
        for (;;) {
            if (!startup_seen) {
                if (in.size() < 8)
                    return;
                // The length counts its own four bytes. A TLS request is 8 bytes in all: length 8,
                // then the code.
                const quint32 length = qFromBigEndian<quint32>(in.constData());
                if (quint32(in.size()) < length)
                    return;
                const quint32 code = qFromBigEndian<quint32>(in.constData() + 4);
                // The request has to leave the buffer before encryption starts. Afterwards
                // readyRead delivers decrypted bytes, and the real startup packet must begin at
                // position 0.
                in.remove(0, int(length));
                if (code == kSslRequest && !certificate_.isNull()) {
                    socket.write("S");
                    // The client waits for this one unencrypted byte before it begins the
                    // handshake, so it is pushed out before the socket changes to TLS.
                    socket.flush();
                    tls_used = true;
                    socket.startServerEncryption();
                } else if (code == kSslRequest || code == kGssRequest) {
                    // After this answer the client decides: "prefer" continues on the same
                    // connection in clear text, while "require" gives up.
                    socket.write("N");
                } else {
                    startup_seen = true;
                    // 'R', length 8, 3: the password in clear text, please.
                    socket.write(QByteArray::fromHex("520000000800000003"));
                }
                continue;
            }
            if (in.size() < 5)
                return;
            // Here the length excludes the type byte, hence the + 1 below. For the password "abc"
            // the length is 4 + 3 + 1 = 8 and the message has 9 bytes; mid(5, 4) takes "abc" with
            // its closing zero byte, and chopped(1) removes that byte.
            const quint32 length = qFromBigEndian<quint32>(in.constData() + 1);
            if (quint32(in.size()) < length + 1)
                return;
            if (in.at(0) == 'p')
                password = in.mid(5, int(length) - 4).chopped(1);
            in.clear();
            // Closing here ends the login on the client's side with an error, so the attempt
            // finishes without waiting for its timeout.
            socket.disconnectFromHost();
            return;
        }
    }

    QSslCertificate certificate_;
    QSslKey key_;
};

} // namespace

class TestServerIdentity : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fake_server_gets_no_password_data();
    void fake_server_gets_no_password();

private:
    QTemporaryDir dir_;
    QSslCertificate certificate_;
    QSslKey key_;
    // A path and not a certificate object, because sslrootcert takes a file name.
    QString other_ca_;
};

// A QSKIP in this function skips the whole class, so without openssl none of the rows run.
void TestServerIdentity::initTestCase()
{
    QVERIFY(dir_.isValid());
    // One certificate for the fake server, one for a CA that never signed it.
    for (const QString& name : {QStringLiteral("fake"), QStringLiteral("office-ca")}) {
        // Both certificates are self-signed and carry the same name, so they differ by key and not
        // by subject. The keys have no passphrase, which lets QSslKey read them unattended.
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                       QStringLiteral("-keyout"), dir_.filePath(name + QStringLiteral(".key")), QStringLiteral("-out"),
                       dir_.filePath(name + QStringLiteral(".crt"))});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            QSKIP("openssl cannot make a certificate here");
    }
    QFile crt(dir_.filePath(QStringLiteral("fake.crt")));
    QFile key(dir_.filePath(QStringLiteral("fake.key")));
    QVERIFY(crt.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
    certificate_ = QSslCertificate(&crt);
    key_ = QSslKey(&key, QSsl::Rsa);
    other_ca_ = dir_.filePath(QStringLiteral("office-ca.crt"));
    // libpq takes a password from the environment as from ~/.pgpass.
    qputenv("PGPASSWORD", kPassword.toUtf8());
}

// The values in each row follow the order of the columns declared here. A new column needs a value
// at the same place in each row.
void TestServerIdentity::fake_server_gets_no_password_data()
{
    QTest::addColumn<bool>("fake_tls");
    QTest::addColumn<QString>("sslmode");     // empty: a new address's default
    QTest::addColumn<QString>("binding");     // "default": a new address's default
    QTest::addColumn<bool>("with_ca");        // sslrootcert names a CA that did not sign the fake
    QTest::addColumn<bool>("password_given"); // typed in, else from the environment
    QTest::addColumn<bool>("leaks");
    QTest::addColumn<QString>("shown");

    // The first two show that the fake really gets a password where the settings let it.
    QTest::newRow("prefer, fake without TLS") << false << "prefer"
                                              << "" << false << true << true << "";
    QTest::newRow("require without binding, fake with TLS") << true << "require"
                                                            << "" << false << false << true << "";
    QTest::newRow("new address, fake without TLS")
        << false << ""
        << "default" << false << true << false
        << "Die verschlüsselte Verbindung kam nicht zustande. Bitte die Verschlüsselung prüfen.";
    QTest::newRow("new address, fake with TLS, password typed")
        << true << ""
        << "default" << false << true << false
        << "Der Server hat nicht bewiesen, dass er der richtige ist (Kanalbindung); das Passwort wurde nicht "
           "gesendet. Bitte die Serveradresse prüfen.";
    QTest::newRow("new address, fake with TLS, password from the environment")
        << true << ""
        << "default" << false << false << false
        << "Der Server hat nicht bewiesen, dass er der richtige ist (Kanalbindung); das Passwort wurde nicht "
           "gesendet. Bitte die Serveradresse prüfen.";
    QTest::newRow("verify-full against the office CA")
        << true << "verify-full"
        << "default" << true << true << false
        << "Dem Zertifikat des Servers wird nicht vertraut. Bitte das Zertifikat und die Verschlüsselung prüfen.";
    QTest::newRow("verify-full without a CA file")
        << true << "verify-full"
        << "" << false << true << false
        << "Um den Server zu prüfen, braucht dieser Arbeitsplatz das CA-Zertifikat des Servers. Bitte die Datei "
           "unter „CA-Zertifikat“ angeben.";
}

void TestServerIdentity::fake_server_gets_no_password()
{
    QFETCH(bool, fake_tls);
    QFETCH(QString, sslmode);
    QFETCH(QString, binding);
    QFETCH(bool, with_ca);
    QFETCH(bool, password_given);
    QFETCH(bool, leaks);
    QFETCH(QString, shown);
    if (fake_tls && !QSslSocket::supportsSsl())
        QSKIP("Qt has no TLS here");

    // A null certificate is what makes the fake answer "N" to a TLS request; the key is then not
    // used.
    FakeServer fake(fake_tls ? certificate_ : QSslCertificate(), key_);
    QVERIFY(fake.listen(QHostAddress::LocalHost));
    ServerAddress address;
    address.host = QStringLiteral("127.0.0.1");
    // listen() was given no port and picked a free one, so the number can be read only after it.
    address.port = fake.serverPort();
    address.database = QStringLiteral("lieferanten");
    address.user = QStringLiteral("anna");
    if (!sslmode.isEmpty())
        address.sslmode = sslmode;
    if (binding != QLatin1String("default"))
        address.set_parameter(QStringLiteral("channel_binding"), binding);
    // verify-full finds no ~/.postgresql/root.crt in a fresh home.
    address.set_parameter(QStringLiteral("sslrootcert"),
                          with_ca ? other_ca_ : dir_.filePath(QStringLiteral("kein-ca.crt")));
    // Shorter than the 30 seconds waited below, so a stuck attempt ends with libpq's own message
    // first.
    address.set_parameter(QStringLiteral("connect_timeout"), QStringLiteral("10"));

    const QString uri = address.uri();
    // Without a typed password libpq falls back on PGPASSWORD, which initTestCase() has set.
    const QString password = password_given ? kPassword : QString();
    // Connecting blocks its thread, while the fake answers from the event loop of this one. Run
    // here directly, both sides would wait for each other until the timeout. The strings are
    // captured by value because the worker uses them on its own.
    QFuture<QString> attempt = QtConcurrent::run([uri, password]() -> QString {
        try {
            PgConnection connection(uri, password);
            return QStringLiteral("connected");
        } catch (const ConnectionFailed& e) {
            return e.server_message();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    });
    QVERIFY(QTest::qWaitFor([&] { return attempt.isFinished(); }, 30000));
    const QString message = attempt.result();

    // Checked in both directions: a row that should leak fails if the fake got nothing, so the
    // quiet rows cannot pass merely because the fake is broken.
    QCOMPARE(fake.password.has_value(), leaks);
    if (leaks) {
        QCOMPARE(QString::fromUtf8(*fake.password), kPassword);
        return;
    }
    QCOMPARE(connection_problem_line(message), shown);
}

QTEST_GUILESS_MAIN(TestServerIdentity)
#include "test_server_identity.moc"
