#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <functional>

// Calls back once after a delay, unless stopped. The portal request's deadline
// runs on one; tests fire it themselves instead of waiting it out.
class Deadline {
public:
    virtual ~Deadline() = default;
    virtual void start(std::chrono::milliseconds after, std::function<void()> expired) = 0;
    virtual void stop() = 0;
};

// A single-shot QTimer, on the thread it was made on.
class TimerDeadline : public Deadline {
public:
    TimerDeadline();
    void start(std::chrono::milliseconds after, std::function<void()> expired) override;
    void stop() override;

private:
    QTimer timer_;
    std::function<void()> expired_;
};

// A picture of the whole desktop from the desktop's Screenshot portal
// (org.freedesktop.portal.Screenshot), taken without asking the user. This is
// the only way to see the screen on a Wayland desktop: there an X11 grab
// through XWayland comes back black.
//
// Asynchronous: after request(), exactly one of taken() or failed() follows,
// on this object's thread, at the latest when the deadline passes. failed()
// carries a message for the user that names the portal and, where something
// is not installed, the package a desktop needs.
class ScreenshotPortal : public QObject, protected QDBusContext {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDeadline{5000};

    // `deadline` must outlive this object.
    ScreenshotPortal(QDBusConnection bus, Deadline& deadline, QObject* parent = nullptr);
    ~ScreenshotPortal() override; // closes an unanswered request

    // Starts one request; ignored while one is open.
    void request(std::chrono::milliseconds within = kDeadline);
    bool busy() const { return busy_; }

    // The object path the portal answers a request with `token` on, for a
    // client whose unique bus name is `sender` (":1.42").
    static QString request_path(const QString& sender, const QString& token);

signals:
    void taken(const QImage& desktop);
    void failed(const QString& message);

private slots:
    void on_response(uint code, const QVariantMap& results);

private:
    void listen(const QString& path);
    void stop_listening();
    void on_call_finished(const QDBusMessage& reply);
    void on_deadline();
    void close_request();
    void finish_with_image(const QString& uri);
    void finish_failed(const QString& message);
    void end();

    QDBusConnection bus_;
    Deadline& deadline_;
    std::chrono::milliseconds within_{kDeadline};
    bool busy_ = false;
    quint64 serial_ = 0; // tells the answers of an old request apart
    QString request_path_; // where the Response signal comes from
    quint64 request_count_ = 0;
};
