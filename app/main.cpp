#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

#include "app/shared/Paths.h"
#include "db/DataSource.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("clinlab"));
    QApplication::setApplicationVersion(QStringLiteral(CLINLAB_VERSION));

    const Paths paths = Paths::standard();
    if (!paths.ensureFolders()) {
        QMessageBox::critical(nullptr, QStringLiteral("Data Validation"),
                              QStringLiteral("Cannot create %1").arg(paths.systemFolder()));
        return 1;
    }
    std::unique_ptr<Database> db;
    try {
        db = DataSource::openAndPrepare(DataSource::fromServerName(
            Paths::computerName(), Paths::computerName(), paths.dataFolder(), true));
    } catch (const DbError& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Data Validation"), e.message());
        return 1;
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Clinical Laboratory System"));
    window.resize(1024, 700);
    window.show();
    return app.exec();
}
