#pragma once

// Where the running instance is found, and the lock that says one runs. QtCore
// only: a start decides with these before its window, before QtNetwork loads.

#include <QString>

#include <memory>

class QLockFile;

// The socket name for one user on one display, made of safe characters only;
// `runtime_dir` (the user's private run-time folder, if any) is where it lives.
QString instance_server_name(const QString& user, const QString& display, const QString& runtime_dir);
// The same for this process: the user running it and the display it will use.
QString current_instance_server_name();

// Where the socket of `server_name` is on disk (Unix; empty elsewhere, where
// it is a named pipe).
QString instance_socket_path(const QString& server_name);
// The file the running instance locks, beside its socket.
QString instance_lock_path(const QString& server_name);

// Held for its whole life by the instance that runs, so that a later start
// knows at once, without a socket, that it should hand over. Taken once,
// without waiting; a lock the system holds goes with a process that dies.
class InstanceLock {
public:
    enum class State {
        Held, // this process is the one that runs
        HeldByAnother, // another instance runs
        Unavailable, // no lock to be had (or released): run without one
    };

    explicit InstanceLock(const QString& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return state_; }
    // For an instance that cannot serve later starts (it could not listen):
    // the next start becomes the first. The state is Unavailable from then on.
    void release();

private:
    State state_ = State::Unavailable;
#ifdef Q_OS_UNIX
    int fd_ = -1;
#else
    std::unique_ptr<QLockFile> file_;
#endif
};
