#pragma once

#include <QString>
#include <stdexcept>

namespace report {

/// A layout or binding fault found while loading or rendering a report; the message is fit to
/// show under "Error in Printing".
class ReportError : public std::runtime_error {
  public:
    explicit ReportError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

  private:
    QString message_;
};

}  // namespace report
