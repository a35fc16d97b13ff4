#include "ServerConnect.h"

#include <QEventLoop>
#include <QMutex>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "db/DataSource.h"

namespace {

struct Probe {
    std::atomic<bool> done{false};
    QString error;  // written before `done`
    std::mutex mutex;
    std::condition_variable finished;

    void finish() {
        const std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    }
    /// Whether the probe finished within `wait`.
    bool waitFor(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex);
        return finished.wait_for(lock, wait, [this] { return done.load(); });
    }
};

// A server on the network answers within a few milliseconds; only a slower one gets the box.
constexpr std::chrono::milliseconds kQuietWait{100};

/// Probes still waiting for a server when the user cancelled; joined when the program ends, so
/// none outlives the database driver it uses.
class AbandonedProbes {
  public:
    ~AbandonedProbes() {
        for (std::thread& t : threads_) t.join();
    }
    void keep(std::thread t) {
        const QMutexLocker lock(&mutex_);
        threads_.push_back(std::move(t));
    }

  private:
    QMutex mutex_;
    std::vector<std::thread> threads_;
};

AbandonedProbes& abandoned() {
    static AbandonedProbes probes;
    return probes;
}

/// The connection the program keeps, once the probe has reached the server.
std::unique_ptr<Database> reached(const Probe& probe, const ConnectionSpec& spec) {
    if (!probe.error.isEmpty())
        throw DbError(QStringLiteral("The database server could not be reached (%1). Check the "
                                     "server name and that the server is running.")
                          .arg(probe.error),
                      spec.describe());
    return DataSource::openAndPrepare(spec);
}

}  // namespace

std::unique_ptr<Database> connectWithoutFreezing(QWidget* parent, const ConnectionSpec& spec) {
    if (spec.kind == Dialect::Kind::Sqlite) return DataSource::openAndPrepare(spec);

    abandoned();  // made before the driver's first use on the worker, so ended after it
    auto probe = std::make_shared<Probe>();
    std::thread worker([probe, spec] {
        try {
            Database::open(spec);
        } catch (const DbError& e) {
            probe->error = e.message();
        }
        probe->finish();
    });
    if (probe->waitFor(kQuietWait)) {
        worker.join();
        return reached(*probe, spec);
    }

    QProgressDialog box(QStringLiteral("Connecting to %1…").arg(spec.describe()),
                        QStringLiteral("Cancel"), 0, 0, parent);
    box.setObjectName(QStringLiteral("Connecting"));
    box.setWindowTitle(QStringLiteral("Connecting"));
    box.setWindowModality(Qt::WindowModal);
    box.setMinimumDuration(0);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (probe->done) loop.quit();
    });
    QObject::connect(&box, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
    poll.start();
    if (!probe->done) {
        box.show();
        loop.exec();
    }
    if (!probe->done) {
        abandoned().keep(std::move(worker));
        return nullptr;
    }
    worker.join();
    return reached(*probe, spec);
}
