#pragma once

#include "module_header.h"

#include <QString>
#include <QStringList>

// The modules of p03's own: shared objects that p03 loads when a command needs what they bring
// (port_module.h: the port commands; mqtt_library.h: libmosquitto). Each exports one entry point,
// a function of no arguments that gives a table beginning with a ModuleHeader. p03 and its modules
// are built together and installed together.
namespace p03::cli {

using ModuleEntry = const ModuleHeader* (*)();

// A module's file, given from p03's own folder: the install's layout, which the build folder
// repeats.
QString modulePath(const QString& fromP03);

// The files of p03's own code: p03 and every module it may load, whose SHA-256 is its
// identification (identification.h): --version prints it, and a record of a weighing carries it.
QStringList p03Files();

// Loads the module at path, for good, and gives what its entry point gives. Nothing, with why in
// error as one line, when the file is missing, does not load, has no such entry or is of another
// version; what names the module there ("the port commands' module").
const ModuleHeader* loadModule(const QString& path, const char* entry, const QString& what, QString& error);

}  // namespace p03::cli
