#pragma once

#include <QString>

#include <mutex>

// Daily log: one file per day, "yyyy_MM_dd.txt" in the log folder, lines
// appended as <tag>[yyyy-MM-dd hh:mm:ss] <message>. Writes are serialised.
class TxLogger {
public:
    explicit TxLogger(const QString &folder);
    ~TxLogger();

    TxLogger(const TxLogger &) = delete;
    TxLogger &operator=(const TxLogger &) = delete;

    // Appends one line to the day's file, creating it when missing. A file
    // that cannot be opened or written loses the line; nothing is raised.
    void Log(const QString &message, const QString &tag);

    // The folder with its trailing separator.
    const QString &folder() const { return FDir; }
    // The path of the day's file for the clock's now.
    QString dayFileName() const;

private:
    QString FDir;
    std::mutex FLock;
};
