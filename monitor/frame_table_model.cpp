/*
 * Holds the frames received for table views and turns them into text for display, clipboard and
 * CSV. append() adds a batch at the end and drops the oldest rows in blocks, while the totals go
 * on counting the dropped ones. data() and tsv() both go through text(), so a copied cell reads
 * like the one shown, whereas csv() builds its own fields. BadFrameFilter asks the model for
 * BadRole, which leaves the meaning of a bad frame to FrameRow. Dropping old frames shifts the row
 * numbers, so a plain row number holds only until the next append().
 */
#include "frame_table_model.h"

#include "p03_text.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QLocale>

namespace monitor {

FrameTableModel::FrameTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void FrameTableModel::append(const QVector<FrameRow>& frames)
{
    if (frames.isEmpty())
        return;
    // Counted over the whole batch before any trimming, so that the totals include frames that are
    // not kept.
    for (const FrameRow& f : frames) {
        ++m_total;
        m_totalBad += f.bad() ? 1 : 0;
    }
    // Only the newest kMaxFrames of a batch can stay. The oldest go a tenth at a time: taking a
    // few rows off the front with every batch would make the views renumber all the others 25
    // times a second.
    const int keepFromBatch = std::min<int>(static_cast<int>(frames.size()), kMaxFrames);
    // Zero or less while there is room. With 99,990 rows held and 25 coming, it is 15; a tenth
    // more makes 10,015 rows to remove, which leaves 89,975, and 90,000 after the insertion.
    int overflow = static_cast<int>(m_frames.size()) + keepFromBatch - kMaxFrames;
    if (overflow > 0) {
        // Capped at the rows held, for a batch large enough to replace them all.
        overflow = std::min<int>(static_cast<int>(m_frames.size()), overflow + kMaxFrames / 10);
        // The last row is inclusive, hence the - 1. Views and proxies follow the change through
        // these begin and end calls, so the erase must stay between them.
        beginRemoveRows({}, 0, overflow - 1);
        m_frames.erase(m_frames.begin(), m_frames.begin() + overflow);
        endRemoveRows();
    }
    // Read after the removal, since that moves the end. keepFromBatch is at least 1 here, so the
    // inserted range is never empty.
    const int first = static_cast<int>(m_frames.size());
    beginInsertRows({}, first, first + keepFromBatch - 1);
    for (auto it = frames.end() - keepFromBatch; it != frames.end(); ++it)
        m_frames.push_back(*it);
    endInsertRows();
}

int FrameTableModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_frames.size());
}

int FrameTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString FrameTableModel::timeText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz"));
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

QString FrameTableModel::valueText(const p03::Reading& r)
{
    if (!r.weight)
        return QString();
    // Asked for with a point, then just the separator is changed; the digits stay as the weight
    // gives them, with no detour through a double.
    QString text = QString::fromStdString(r.weight->text('.'));
    text.replace(QLatin1Char('.'), QLocale().decimalPoint());
    if (r.unit)
        text += QLatin1Char(' ') + QString::fromLatin1(p03::unitName(*r.unit));
    return text;
}

QString FrameTableModel::flagsText(const p03::Reading& r) const
{
    QStringList flags;
    // One of net and gross is always present, so the text is never empty.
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
    // The error is looked at first, so an unreadable frame gets no checksum verdict. After that an
    // unset checksumOk means none, which differs from one that is set and false.
    if (r.error)
        return tr("unreadable");
    if (!r.checksumOk)
        return tr("none");
    return *r.checksumOk ? tr("OK") : tr("wrong");
}

QString FrameTableModel::text(const FrameRow& f, int column) const
{
    switch (column) {
    case TimeColumn:
        return timeText(f.timeMs());
    case ValueColumn:
        // An unreadable frame shows its error in place of the value.
        return f.reading.error ? QString::fromStdString(p03::displayText(*f.reading.error)) : valueText(f.reading);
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
    // frame() does not check its row, so an index past the end has to be turned away here.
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
        if (index.column() == ValueColumn)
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

namespace {

// The local time with milliseconds and its offset from UTC: 2026-12-15T17:40:01.123-03:00.
QString isoTime(qint64 ms)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    // Qt writes the offset in ISO format only for a time that carries one; a plain local time
    // would come out without the -03:00.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Quotes a field only if it needs it: a"b becomes "a""b". Inner quotes are doubled before the
// outer ones go on, or those would be doubled too. Flags joined by a comma, such as net, motion,
// are quoted for this reason.
QString csvField(QString field)
{
    if (field.contains(QLatin1Char('"')) || field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('\n'))
        || field.contains(QLatin1Char('\r'))) {
        field.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field;
}

}  // namespace

QString FrameTableModel::csv(const QList<int>& rows) const
{
    // Machine-readable: the value as a plain number with a point, whatever the user's locale.
    QString out = QStringLiteral("time,value,unit,flags,checksum,error,hex,text\r\n");
    // The rows are this model's own, not those of a filter on top, and must exist. They are
    // written in the order given.
    for (int row : rows) {
        const FrameRow& f = frame(row);
        const p03::Reading& r = f.reading;
        // The order must match the header line above. A missing weight, unit or error leaves an
        // empty field, so the columns stay in line.
        const QStringList fields = {
            isoTime(f.timeMs()),
            r.weight ? QString::fromStdString(r.weight->shortest()) : QString(),
            r.unit ? QString::fromLatin1(p03::unitName(*r.unit)) : QString(),
            flagsText(r),
            checksumText(r),
            r.error ? QString::fromStdString(p03::displayText(*r.error)) : QString(),
            hexText(r.received),
            visibleText(r.received),
        };
        QStringList quoted;
        for (const QString& field : fields)
            quoted << csvField(field);
        out += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out;
}

QString FrameTableModel::tsv(const QList<int>& rows) const
{
    QString out;
    for (int row : rows) {
        QStringList cells;
        // Made from the displayed texts, so values carry the user's decimal separator, unlike in
        // csv().
        for (int c = 0; c < ColumnCount; ++c)
            cells << text(frame(row), c);
        out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return out;
}

void BadFrameFilter::setBadOnly(bool on)
{
    if (on == m_badOnly)
        return;
    m_badOnly = on;
    // The proxy keeps its earlier answers and cannot see that m_badOnly changed, so it has to be
    // told to ask again. The test above spares that pass over all rows when nothing changed.
    invalidateFilter();
}

bool BadFrameFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!m_badOnly)
        return true;
    return sourceModel()->index(sourceRow, 0, sourceParent).data(FrameTableModel::BadRole).toBool();
}

}  // namespace monitor
