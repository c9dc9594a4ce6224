// Draws the two programs' menu icons from the scale picture the windows show, in the sizes of the
// hicolor theme: Pondrel's is the whole scale, Kestavo's the scale's indicator with its reading,
// since the reader shows what the indicator sends. Run by the build; the icons are not committed.
//
//   p03_make_icons OUTDIR PONDREL_NAME KESTAVO_NAME
//   writes OUTDIR/<n>x<n>/apps/<name>.png for every size
#include "p03_assets.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cstdio>
#include <queue>
#include <vector>

namespace {

const int kSizes[] = {16, 24, 32, 48, 64, 128, 256};

// Parts of the 173 x 262 scale picture (assets/make_pictures.sh draws them there): the scale
// without the line settings printed under it, and the indicator head without the top of the
// column under it.
const QRect kWholeScale(0, 0, 173, 232);
const QRect kIndicator(17, 15, 140, 90);

bool isBackground(QRgb c)
{
    return qRed(c) >= 0xF4 && qGreen(c) >= 0xF4 && qBlue(c) >= 0xF4;
}

// The picture has a white background; an icon needs a transparent one. Only the white reached
// from the edges goes, so white inside the drawing stays. The edge pixels, blended with white
// when the picture was drawn, get the matching transparency instead of a light fringe.
QImage withoutBackground(const QImage& picture)
{
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    std::vector<bool> outside(static_cast<std::size_t>(w) * h, false);
    std::queue<QPoint> todo;
    const auto visit = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        if (outside[i] || !isBackground(image.pixel(x, y)))
            return;
        outside[i] = true;
        todo.push({x, y});
    };
    for (int x = 0; x < w; ++x) {
        visit(x, 0);
        visit(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        visit(0, y);
        visit(w - 1, y);
    }
    while (!todo.empty()) {
        const QPoint p = todo.front();
        todo.pop();
        visit(p.x() + 1, p.y());
        visit(p.x() - 1, p.y());
        visit(p.x(), p.y() + 1);
        visit(p.x(), p.y() - 1);
    }

    const auto isOutside = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && outside[static_cast<std::size_t>(y) * w + x];
    };
    QImage result = image;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (isOutside(x, y)) {
                result.setPixel(x, y, qRgba(0, 0, 0, 0));
                continue;
            }
            if (!isOutside(x - 1, y) && !isOutside(x + 1, y) && !isOutside(x, y - 1) && !isOutside(x, y + 1))
                continue;
            // An edge pixel c = a * colour + (1 - a) * white: the least opacity that explains it.
            const QRgb c = image.pixel(x, y);
            const int a = std::max({255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c)});
            if (a == 0) {
                result.setPixel(x, y, qRgba(0, 0, 0, 0));
                continue;
            }
            const auto unblend = [a](int v) { return std::clamp((v - (255 - a)) * 255 / a, 0, 255); };
            result.setPixel(x, y, qRgba(unblend(qRed(c)), unblend(qGreen(c)), unblend(qBlue(c)), a));
        }
    }
    return result;
}

// The part of the picture inside area, trimmed to what is not transparent.
QImage part(const QImage& image, const QRect& area)
{
    QRect used;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                used |= QRect(x, y, 1, 1);
    return image.copy(used);
}

// The part, centred on a transparent square with a small margin, as the hicolor icons have.
QImage icon(const QImage& part, int size)
{
    const int margin = size >= 32 ? size / 16 : 0;
    const QSize room(size - 2 * margin, size - 2 * margin);
    const QImage scaled = part.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage canvas(size, size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
    painter.end();
    return canvas.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

int main(int argc, char* argv[])
{
    // A build step: nothing is shown, and the build machine may have no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() != 4) {
        std::fputs("usage: p03_make_icons OUTDIR PONDREL_NAME KESTAVO_NAME\n", stderr);
        return 2;
    }
    p03::initAssets();
    const QImage picture(p03::kScalePicture);
    if (picture.isNull()) {
        std::fprintf(stderr, "p03_make_icons: cannot read %s\n", qPrintable(p03::kScalePicture));
        return 1;
    }
    const QImage clear = withoutBackground(picture);
    const struct {
        QString name;
        QImage part;
    } icons[] = {
        {args[2], part(clear, kWholeScale)},
        {args[3], part(clear, kIndicator)},
    };
    for (const int size : kSizes) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args[1]).arg(size);
        if (!QDir().mkpath(folder)) {
            std::fprintf(stderr, "p03_make_icons: cannot make %s\n", qPrintable(folder));
            return 1;
        }
        for (const auto& i : icons) {
            const QString file = folder + '/' + i.name + ".png";
            if (!icon(i.part, size).save(file, "PNG")) {
                std::fprintf(stderr, "p03_make_icons: cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
