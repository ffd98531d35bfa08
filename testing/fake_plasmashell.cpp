// A stand-in for the Plasma shell on a test's own session bus: it takes evaluateScript
// calls, appends each script to the file named by its argument (ended by a NUL byte), and
// answers with the error named by FAKE_PLASMA_ERROR when that is set.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <cstdio>

namespace {

class FakeShell : public QDBusVirtualObject {
 public:
  explicit FakeShell(QString record) : record_(std::move(record)) {}

  QString introspect(const QString&) const override {
    return "<interface name=\"org.kde.PlasmaShell\"><method name=\"evaluateScript\">"
           "<arg name=\"script\" type=\"s\" direction=\"in\"/></method></interface>";
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.kde.PlasmaShell" || message.member() != "evaluateScript") {
      return false;
    }
    QFile record(record_);
    if (record.open(QIODevice::Append)) {
      record.write(message.arguments().value(0).toString().toUtf8());
      record.write("", 1);
      // Written out before the reply, so the caller finds the script once it returns.
      record.close();
    }
    const QByteArray error = qgetenv("FAKE_PLASMA_ERROR");
    connection.send(error.isEmpty() ? message.createReply()
                                    : message.createErrorReply("org.kde.plasmashell.Error",
                                                               QString::fromUtf8(error)));
    return true;
  }

 private:
  QString record_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: fake_plasmashell RECORD\n");
    return 2;
  }
  FakeShell shell(QString::fromLocal8Bit(argv[1]));
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerVirtualObject("/PlasmaShell", &shell) ||
      !bus.registerService("org.kde.plasmashell")) {
    std::fprintf(stderr, "fake_plasmashell: cannot register on the session bus\n");
    return 1;
  }
  return app.exec();
}
