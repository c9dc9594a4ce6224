#pragma once

#include <QCommandLineParser>
#include <QString>

#include <string>

namespace p03 {

// The simulator's controls as command-line options, shared by `encode` and `send`.
struct EncodeOptions {
    int display = 3;    // "DISPLAY x 0.01"
    int increment = 0;  // "1"
    bool swaParity = false;
    bool net = false, negative = false, overload = false, motion = false, autoZero = false,
         swbParity = false;
    bool printKey = false, expanded = false, swcParity = false;
    std::string weight = "000,00";
    std::string tare = "000000";
    bool checksum = false;
};

void addEncodeOptions(QCommandLineParser& parser);

// False with a message when an option is out of range.
bool readEncodeOptions(const QCommandLineParser& parser, EncodeOptions& options, QString& error);

// Throws ConvertError when the checksum is asked for and a field is blank.
std::string buildFrame(const EncodeOptions& options);

}  // namespace p03
