#pragma once

#include "monitor_types.h"
#include "reading_record.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <deque>

namespace monitor {

// Every frame read, newest last, up to kMaxFrames (the oldest tenth goes when it is full): its time, value, tare,
// flags, checksum verdict, and its bytes in hex and as text with control codes by name.
class FrameTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // About three minutes at 640 frames/s, an hour at 25. A row is some 250 bytes with its received
    // bytes, about 25 MB when full; the program as a whole grows by about 450 bytes a frame, the
    // curve's history and the views included.
    static constexpr int kMaxFrames = 100000;

    enum Column { TimeColumn, ValueColumn, TareColumn, FlagsColumn, ChecksumColumn, HexColumn, TextColumn, ColumnCount };
    // The frame's bad() under this role, for filters and colours.
    static constexpr int BadRole = Qt::UserRole + 1;

    explicit FrameTableModel(QObject* parent = nullptr);

    // Returns how many of the oldest rows went to make room.
    int append(const QVector<FrameRow>& frames);
    // Forgets every frame and the counts.
    void clear();
    const FrameRow& frame(int row) const { return m_frames[static_cast<std::size_t>(row)]; }
    qint64 totalFrames() const { return m_total; }
    qint64 totalBad() const { return m_totalBad; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The texts of a cell, as shown and as copied or exported.
    QString text(const FrameRow& frame, int column) const;
    // The clock's time, "17:40:01.123"; of a played file, the time from its start, "+00:01:02.345".
    static QString timeText(qint64 ms, bool recorded = false);
    static QString hexText(const std::string& bytes);
    static QString visibleText(const std::string& bytes);
    // A number with the decimals the frame gave, the user's decimal separator and the unit,
    // "-1,500 kg"; empty for none.
    static QString numberText(const std::optional<p03::Decimal>& number, const p03::Reading& reading);
    // The weight as a load: nothing for an overload or a weight that cannot be read.
    static QString valueText(const p03::Reading& reading) { return numberText(reading.value(), reading); }
    QString flagsText(const p03::Reading& reading) const;
    QString checksumText(const p03::Reading& reading) const;

    // For machines, whatever the window's language: the columns of the shared writer
    // (reading_record.h, kMonitorCsvColumns) with their fixed English keys, the value and the tare
    // with the decimals the frame gave and a point, the unit in a column of its own, the time in
    // RFC 3339 with milliseconds and its offset (of a played file: its recorded time, in seconds).
    // CSV of the given rows (RFC 4180), with a header line of the keys.
    QString csv(const QList<int>& rows) const;
    // The same tab-separated, for the clipboard.
    QString tsv(const QList<int>& rows) const;

private:
    QString table(const QList<int>& rows, const p03::CsvTable& format) const;

    std::deque<FrameRow> m_frames;
    qint64 m_total = 0, m_totalBad = 0;
};

// Hides good frames when only the bad ones are asked for.
class BadFrameFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setBadOnly(bool on);
    bool badOnly() const { return m_badOnly; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool m_badOnly = false;
};

}  // namespace monitor
