// A stand-in for the systemd user manager on a test's own session bus: it owns
// org.freedesktop.systemd1, takes the Manager calls that the schedule makes, and appends
// one line for each to the file named by its argument: the method and its arguments,
// apart by tabs, a list as its items apart by commas in brackets. It refuses the method
// named by FAKE_SYSTEMD_REFUSE with an access error, and StopUnit of a unit it has not
// started with the real manager's error for a unit that is not loaded.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <cstdio>

namespace {

// One item of the changes that EnableUnitFiles and DisableUnitFiles answer: (type, file,
// destination).
struct UnitFileChange {
  QString type;
  QString file;
  QString destination;
};

QDBusArgument& operator<<(QDBusArgument& argument, const UnitFileChange& change) {
  argument.beginStructure();
  argument << change.type << change.file << change.destination;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, UnitFileChange& change) {
  argument.beginStructure();
  argument >> change.type >> change.file >> change.destination;
  argument.endStructure();
  return argument;
}

}  // namespace

Q_DECLARE_METATYPE(UnitFileChange)

namespace {

QString Shown(const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<QStringList>()) {
    return "[" + value.toStringList().join(",") + "]";
  }
  if (value.metaType() == QMetaType::fromType<bool>()) return value.toBool() ? "true" : "false";
  return value.toString();
}

class FakeManager : public QDBusVirtualObject {
 public:
  explicit FakeManager(QString record) : record_(std::move(record)) {}

  QString introspect(const QString&) const override { return ""; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.freedesktop.systemd1.Manager") return false;
    const QString method = message.member();
    QStringList line{method};
    for (const QVariant& argument : message.arguments()) line << Shown(argument);
    QFile record(record_);
    if (record.open(QIODevice::Append)) {
      record.write((line.join('\t') + '\n').toUtf8());
      // Written out before the reply, so the caller finds the line once it returns.
      record.close();
    }
    if (method == qEnvironmentVariable("FAKE_SYSTEMD_REFUSE")) {
      connection.send(message.createErrorReply("org.freedesktop.DBus.Error.AccessDenied",
                                               "refused by the test"));
      return true;
    }
    const QString unit = message.arguments().value(0).toString();
    QDBusMessage reply = message.createReply();
    if (method == "StartUnit" || method == "RestartUnit" || method == "StopUnit") {
      if (method == "StopUnit" && !started_.remove(unit)) {
        connection.send(message.createErrorReply("org.freedesktop.systemd1.NoSuchUnit",
                                                 "Unit " + unit + " not loaded."));
        return true;
      }
      if (method != "StopUnit") started_.insert(unit);
      reply << QVariant::fromValue(QDBusObjectPath("/org/freedesktop/systemd1/job/1"));
    } else if (method == "EnableUnitFiles") {
      reply << true << QVariant::fromValue(QList<UnitFileChange>{});
    } else if (method == "DisableUnitFiles") {
      reply << QVariant::fromValue(QList<UnitFileChange>{});
    } else if (method != "Reload" && method != "UnsetAndSetEnvironment") {
      connection.send(message.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod",
                                               "no method " + method + " in the stand-in"));
      return true;
    }
    connection.send(reply);
    return true;
  }

 private:
  QString record_;
  QSet<QString> started_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: fake_systemd_manager RECORD\n");
    return 2;
  }
  qDBusRegisterMetaType<UnitFileChange>();
  qDBusRegisterMetaType<QList<UnitFileChange>>();
  FakeManager manager(QString::fromLocal8Bit(argv[1]));
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerVirtualObject("/org/freedesktop/systemd1", &manager) ||
      !bus.registerService("org.freedesktop.systemd1")) {
    std::fprintf(stderr, "fake_systemd_manager: cannot register on the session bus\n");
    return 1;
  }
  return app.exec();
}
