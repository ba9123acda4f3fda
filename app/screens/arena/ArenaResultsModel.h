#pragma once

#include <QAbstractListModel>
#include <QSet>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>

class ArenaRace;

// The results of one race as rows for the race screen. Changes are gathered
// and flushed at display rate: one dataChanged per changed contestant per
// frame, however many chunks arrived.
class ArenaResultsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the arena controller")

public:
    enum Role {
        ContestantIdRole = Qt::UserRole + 1,
        DisplayNameRole,
        ProviderLabelRole,
        ModelSummaryRole,
        ColorRole,
        StatusRole,
        ContentRole,
        ReasoningRole,
        ErrorRole,
        TpsRole,
        TtftRole,
        LoadRole,
        TokensRole,
        PromptProgressRole,
        IsWinnerRole,
        IsPickRole,
        ScoreRole,
        RankRole,
        ProviderKindRole,
        DetailChipsRole,
        FitRole,
        AnswerRole,
    };
    Q_ENUM(Role)

    static constexpr int kFlushMs = 16;

    explicit ArenaResultsModel(QObject *parent = nullptr);
    void setRace(std::shared_ptr<ArenaRace> race);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A contestant changed; its row is refreshed at the next flush.
    void markDirty(int row);
    // The race changed (winner, pick): every row's race-level roles.
    void raceChanged();
    // Sends the gathered changes now (the timer calls it).
    void flush();
    bool hasPendingChanges() const { return !m_dirty.isEmpty(); }

private:
    std::shared_ptr<ArenaRace> m_race;
    QSet<int> m_dirty;
    QTimer m_flushTimer;
};
