#pragma once

#include <QString>

#include <stdexcept>
#include <string>

// An error whose message is shown to the user as it stands: after "Error: " in
// the status line and alone in the error box.
class QuillmereError : public std::runtime_error {
public:
    explicit QuillmereError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
    explicit QuillmereError(const std::string& message)
        : std::runtime_error(message)
    {
    }
    explicit QuillmereError(const char* message)
        : std::runtime_error(message)
    {
    }

    QString message() const { return QString::fromUtf8(what()); }
};
