#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Receives what the program hands to the desktop (QDesktopServices::openUrl) for the given schemes
// instead of a browser or a mail client, for as long as it lives.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    explicit UrlRecorder(const QStringList& schemes = {QStringLiteral("http"), QStringLiteral("https"),
                                                       QStringLiteral("mailto")});
    ~UrlRecorder() override;

    QList<QUrl> urls;

public slots:
    void open(const QUrl& url);

private:
    QStringList m_schemes;
};
