/*
 * Registers itself as handler for each scheme in m_schemes, and unregisters the same list on
 * destruction, so QDesktopServices keeps no dangling pointer.
 */
#include "url_recorder.h"

#include <QDesktopServices>

UrlRecorder::UrlRecorder(const QStringList& schemes)
    : m_schemes(schemes)
{
    for (const QString& scheme : m_schemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlRecorder::~UrlRecorder()
{
    for (const QString& scheme : m_schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void UrlRecorder::open(const QUrl& url)
{
    urls.append(url);
}
