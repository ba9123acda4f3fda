#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <random>

// The starter prompt cards of an empty chat: the catalogue, the three drifting
// rows dealt from it, and the marquee's motion rules.
class PromptCardDeck : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool supportsVision MEMBER m_supportsVision NOTIFY supportsVisionChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList phases READ phases NOTIFY rowsChanged)

public:
    enum class Action { sendPrompt, pickFile, pickImage, takePhoto, transcribe, generatePersona };
    Q_ENUM(Action)

    struct Item {
        QString title{};
        std::optional<QString> prompt{};
        QString icon{};
        QString color{}; // "#RRGGBB"
        Action action = Action::sendPrompt;
    };
    struct Deal {
        QList<Item> rows[3]{};
        double phases[3] = {0, 0, 0};
    };

    explicit PromptCardDeck(QObject *parent = nullptr);

    // The 34 prompt cards, in catalogue order, with the current language's texts.
    static QList<Item> catalogue();
    static Item personaGenerator();
    static Item readMyFile();
    static Item whatIsThisImage();
    static Item takePhoto();
    static Item transcribeAudio();
    // Shuffles the catalogue into three rows (12, 11, 11), inserts the action
    // cards at random places and draws the three starting offsets, all from `random`.
    static Deal deal(std::mt19937 &random, bool supportsVision);

    // The strip's shift for an offset: offset modulo the cycle, in [0, cycle); 0 for a cycle up to 1.
    Q_INVOKABLE static double visualOffset(double offset, double cycleWidth);
    // One tick: moves by speed × dt (backwards when reversed) when 0 < dt <= 64 ms;
    // an offset beyond 1000 cycles is folded back.
    Q_INVOKABLE static double advance(double offset, double speed, double dtMs, bool reverse, double cycleWidth);

    QVariantList rows() const { return m_rows; }
    QVariantList phases() const { return m_phases; }
    // Deals once, on first use (a change of language or vision later needs a new deck).
    Q_INVOKABLE void reshuffle();

Q_SIGNALS:
    void supportsVisionChanged();
    void rowsChanged();

private:
    bool m_supportsVision = false;
    QVariantList m_rows;
    QVariantList m_phases;
};
