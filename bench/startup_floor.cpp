// What a program of Qt Core alone takes to start, the floor p03's start-up is set beside
// (bench/startup.py): "bare" returns at once, Qt Core loaded and nothing made; otherwise an
// application object and a command-line parser read the arguments, as every p03 command does.
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstring>

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "bare") == 0)
        return 0;
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"hex", "hex text"});
    parser.process(app);
    return 0;
}
