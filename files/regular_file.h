#pragma once

#include <QFile>
#include <QString>

#include <optional>

namespace p03 {

// What a path is when it is no regular file.
enum class NotRegular { Directory, Fifo, CharacterDevice, BlockDevice, Socket, Other };

// Opens a file the user names (an option's file, a file a command reads, a capture a window
// plays) for reading, only when it is a regular file: a FIFO without a writer would hold the open
// for good, a device or a pipe may never end, and a directory is no file. It is looked at before
// it is opened, so that a device is never opened, and opened without waiting, so that one put
// there meanwhile cannot hold it. error: why not, to follow "cannot read FILE: " ("No such file
// or directory", "it is a FIFO (a named pipe), not a regular file"); notRegular, when given, what
// the path is instead, for a program that says it in its own words.
bool openRegularFile(QFile& file, const QString& path, QString& error, std::optional<NotRegular>* notRegular = nullptr);

}  // namespace p03
