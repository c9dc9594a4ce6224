#pragma once

#include <QStringList>

namespace p03::cli {

// Exit statuses of every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// args: the program name followed by the subcommand's own arguments.
int runEncode(const QStringList& args);
int runDecode(const QStringList& args);
int runSend(const QStringList& args);
int runListen(const QStringList& args);
int runReplay(const QStringList& args);
int runPorts(const QStringList& args);

}  // namespace p03::cli
