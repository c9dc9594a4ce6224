#pragma once

#include "frame_builder.h"

#include <QCommandLineParser>
#include <QString>

#include <string>

namespace p03 {

// The simulator's controls and the dialect as command-line options, shared by `encode` and `send`.
struct EncodeOptions {
    FrameChoices frame;
    Dialect dialect = Dialect::Classic;
};

// leftOut: options a command does not take (by name, without the dashes).
void addEncodeOptions(QCommandLineParser& parser, const QStringList& leftOut = {});

// False with a message when an option is out of range or does not fit the dialect. A command that
// left options out refuses them itself before this reads the rest.
bool readEncodeOptions(const QCommandLineParser& parser, EncodeOptions& options, QString& error);

// Throws ConvertError when the classic checksum is asked for and a field is blank.
std::string buildFrame(const EncodeOptions& options);

}  // namespace p03
