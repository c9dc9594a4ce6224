/*
 * Holds a bounded queue of frames, newest last, and serves it to Qt views as a table, building
 * each cell's text when it is asked for. Batches come in through append, which trims the front,
 * adds at the back and keeps running totals that outlive the trimmed rows. Views then read through
 * data, which picks a formatter by column, while copying and exporting go through table and the
 * shared CSV writer instead, so they don't depend on the locale. The proxy filter relies on the
 * bad mark that data gives under its own role.
 */
#include "frame_table_model.h"

#include "p03_text.h"
#include "reading_record.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QLocale>

#include <limits>

namespace monitor {

FrameTableModel::FrameTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

int FrameTableModel::append(const QVector<FrameRow>& frames)
{
    if (frames.isEmpty())
        return 0;
    // The totals count the whole batch, including frames that are never stored or are dropped
    // later, so they can exceed the number of rows.
    for (const FrameRow& f : frames) {
        ++m_total;
        m_totalBad += f.bad() ? 1 : 0;
    }
    // Only the newest kMaxFrames of a batch can stay. The oldest go a tenth at a time: taking a
    // few rows off the front with every batch would make the views renumber all the others 25
    // times a second.
    const int keepFromBatch = std::min<int>(static_cast<int>(frames.size()), kMaxFrames);
    // With 99,990 rows held and a batch of 30, overflow is 20, so 10,020 rows go and 90,000 remain
    // after the insert. The next 10,000 frames then need no removal.
    int overflow = static_cast<int>(m_frames.size()) + keepFromBatch - kMaxFrames;
    int removed = 0;
    if (overflow > 0) {
        // Overflow can only be positive when rows are already held, as keepFromBatch is at most
        // kMaxFrames. So at least one row goes, and the range given to beginRemoveRows is valid.
        removed = std::min<int>(static_cast<int>(m_frames.size()), overflow + kMaxFrames / 10);
        beginRemoveRows({}, 0, removed - 1);
        m_frames.erase(m_frames.begin(), m_frames.begin() + removed);
        endRemoveRows();
    }
    // Taken after the removal, since the new rows are numbered from the shortened queue.
    const int first = static_cast<int>(m_frames.size());
    beginInsertRows({}, first, first + keepFromBatch - 1);
    for (auto it = frames.end() - keepFromBatch; it != frames.end(); ++it)
        m_frames.push_back(*it);
    endInsertRows();
    return removed;
}

void FrameTableModel::clear()
{
    beginResetModel();
    m_frames.clear();
    // Zeroed before the reset ends, so that whoever reacts to it already reads zero totals.
    m_total = m_totalBad = 0;
    endResetModel();
}

int FrameTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_frames.size());
}

int FrameTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString FrameTableModel::timeText(qint64 ms, bool recorded)
{
    if (!recorded) {
        // The clock's hours, minutes and seconds once a second: working them out reads the time
        // zone again each time, and hundreds of lines and rows a second share a second.
        thread_local qint64 second = std::numeric_limits<qint64>::min();
        thread_local QString clock;
        // Rounds down before the epoch too: -1 ms gives second -1 and 999 ms, where plain division
        // would give second 0 and a remainder of -1.
        const qint64 s = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
        if (s != second) {
            second = s;
            clock = QDateTime::fromMSecsSinceEpoch(s * 1000).toString(QStringLiteral("HH:mm:ss."));
        }
        return clock + QStringLiteral("%1").arg(ms - s * 1000, 3, 10, QLatin1Char('0'));
    }
    // Hours go on past a day: a recording may be that long.
    const qint64 total = std::max<qint64>(0, ms);
    // 62345 ms gives "+00:01:02.345" and 90000000 ms gives "+25:00:00.000"; a negative time shows
    // as zero.
    return QStringLiteral("+%1:%2:%3.%4")
        .arg(total / 3600000, 2, 10, QLatin1Char('0'))
        .arg(total / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(total / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 1000, 3, 10, QLatin1Char('0'));
}

QString FrameTableModel::hexText(const std::string& bytes)
{
    return QString::fromStdString(p03::hexBytes(bytes));
}

QString FrameTableModel::visibleText(const std::string& bytes)
{
    // Control codes by name, as p03 and Pondrel show a frame.
    return QString::fromStdString(p03::displayText(bytes));
}

QString FrameTableModel::numberText(const std::optional<p03::Decimal>& number, const p03::Reading& r)
{
    if (!number || r.error)
        return QString();
    QString text = QString::fromStdString(number->text('.'));
    // Only the point is swapped in the finished text. Formatting through the locale from a double
    // could lose trailing zeros the frame gave, as in "1.500".
    text.replace(QLatin1Char('.'), QLocale().decimalPoint());
    if (r.unit)
        text += QLatin1Char(' ') + QString::fromLatin1(p03::unitName(*r.unit));
    return text;
}

QString FrameTableModel::flagsText(const p03::Reading& r) const
{
    // The status bytes of a frame that cannot be read are as doubtful as its weight.
    if (r.error)
        return QString();
    QStringList flags;
    flags << (r.net ? tr("net") : tr("gross"));
    if (r.motion)
        flags << tr("motion");
    if (r.overload)
        flags << tr("overload");
    if (r.zeroNotCaptured)
        flags << tr("zero not captured");
    if (r.autoZeroed)
        flags << tr("auto zero");
    if (r.printKey)
        flags << tr("print");
    if (r.expanded)
        flags << tr("expanded");
    return flags.join(QStringLiteral(", "));
}

QString FrameTableModel::checksumText(const p03::Reading& r) const
{
    if (r.error)
        return tr("unreadable");
    // Three outcomes: an empty checksumOk means there is no verdict, so it must be tested before
    // it is dereferenced below.
    if (!r.checksumOk)
        return tr("none");
    return *r.checksumOk ? tr("OK") : tr("wrong");
}

QString FrameTableModel::text(const FrameRow& f, int column) const
{
    switch (column) {
    case TimeColumn:
        return timeText(f.timeMs(), f.relativeTime());
    case ValueColumn:
        // An error comes before everything else, then overload, so a number is shown only when
        // neither applies.
        if (f.reading.error)
            return QString::fromStdString(p03::displayText(*f.reading.error));
        return f.reading.overload ? tr("overload") : valueText(f.reading);
    case TareColumn:
        return numberText(f.reading.tare, f.reading);
    case FlagsColumn:
        return flagsText(f.reading);
    case ChecksumColumn:
        return checksumText(f.reading);
    case HexColumn:
        return hexText(f.reading.received);
    case TextColumn:
        return visibleText(f.reading.received);
    }
    return QString();
}

QVariant FrameTableModel::data(const QModelIndex& index, int role) const
{
    // frame() does not check its row, so a row past the end has to be stopped here.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const FrameRow& f = frame(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return text(f, index.column());
    case BadRole:
        return f.bad();
    case Qt::ForegroundRole:
        if (f.bad())
            return QBrush(QColor(0xb0, 0x1c, 0x1c));
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == ValueColumn || index.column() == TareColumn)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    return {};
}

QVariant FrameTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TimeColumn:
        return tr("Time");
    case ValueColumn:
        return tr("Value");
    case TareColumn:
        return tr("Tare");
    case FlagsColumn:
        return tr("Flags");
    case ChecksumColumn:
        return tr("Checksum");
    case HexColumn:
        return tr("Bytes (hex)");
    case TextColumn:
        return tr("Bytes (text)");
    }
    return {};
}

// Rows are this model's own, written in the order given and not checked; rows taken from a proxy
// must be mapped to the source first.
QString FrameTableModel::table(const QList<int>& rows, const p03::CsvTable& format) const
{
    std::string out;
    p03::appendCsvHeader(out, format);
    for (int row : rows) {
        const FrameRow& f = frame(row);
        std::string time;
        if (f.reading.time) {
            // The local time with its offset from UTC, as every record of a reading has it.
            const qint64 ms = f.timeMs();
            // The offset is the one in force at the frame's time, not now, so rows on both sides
            // of a daylight saving change each get their own.
            time = p03::rfc3339(*f.reading.time, QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc());
        }
        p03::appendCsvRow(out, f.reading, p03::CsvPlace{{}, time, f.recordedMicros}, format);
    }
    return QString::fromStdString(out);
}

QString FrameTableModel::csv(const QList<int>& rows) const
{
    return table(rows, p03::kMonitorCsv);
}

QString FrameTableModel::tsv(const QList<int>& rows) const
{
    return table(rows, p03::kMonitorTsv);
}

void BadFrameFilter::setBadOnly(bool on)
{
    if (on == m_badOnly)
        return;
    // Set before the filter is invalidated, because filterAcceptsRow reads it when the rows are
    // judged again.
    m_badOnly = on;
    invalidateFilter();
}

bool BadFrameFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!m_badOnly)
        return true;
    // Column 0 will do, as data answers this role alike for every column.
    return sourceModel()->index(sourceRow, 0, sourceParent).data(FrameTableModel::BadRole).toBool();
}

}  // namespace monitor
