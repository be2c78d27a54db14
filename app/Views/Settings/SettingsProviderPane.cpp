// The AI provider pane of the settings window.

#include <algorithm>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Services/Store/TolvarStore.h"
#include "Views/Kit/RoundedFill.h"
#include "Views/Kit/Symbols.h"
#include "Views/Settings/SettingsPanes.h"

namespace tolvar {

using namespace SettingsParts;
using Style::Emphasis;
using Style::SystemColor;
using Style::TextStyle;

namespace {

// A pop-up choice with its label in front, `width` points wide in all, or
// as wide as the label and the longest choice need at a larger font.
QWidget *labelledChoice(const QString &text, QComboBox *&choice, int width, const QString &name, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setMinimumWidth(width);
    // Fixed stops the row from growing past its size hint, while the minimum lifts a smaller hint:
    // for a width of 320, a hint of 290 gives 320, and a hint of 350 gives 350 where there is
    // room.
    row->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(label(text, TextStyle::Body, row), 0, Qt::AlignVCenter);
    // The combo box goes back through the reference, since the caller lays out the returned row
    // but needs the choice itself for filling, connecting and refreshing.
    choice = new QComboBox(row);
    choice->setObjectName(name);
    choice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    layout->addWidget(choice, 1, Qt::AlignVCenter);
    return row;
}

void fill(QComboBox *choice, const QList<SettingsProviderPane::Entry> &entries)
{
    // The id travels as the item's data. Handlers store it and selectByData() searches for it, so
    // a label can be reworded without touching stored settings.
    for (const auto &entry : entries)
        choice->addItem(entry.label, entry.id);
}

} // namespace

QList<SettingsProviderPane::Entry> SettingsProviderPane::providers()
{
    // The ids are compared literally in isJcode() and isKimi(), and by their ending in
    // isAgentProtocol(). A new id that fits none of these shows no extra rows.
    return {{QStringLiteral("Jcode (1 Prompt)"), QStringLiteral("jcode")},
            {QStringLiteral("Jcode (ACP-Agent)"), QStringLiteral("jcode-acp")},
            {QStringLiteral("Kimi (1 Prompt)"), QStringLiteral("kimi")},
            {QStringLiteral("Kimi (ACP-Agent)"), QStringLiteral("kimi-acp")}};
}

QList<SettingsProviderPane::Entry> SettingsProviderPane::triageModels()
{
    // These ids end up in kimiModelFast. A stored id that is not in the list leaves the pop-up
    // without a selection.
    return {{QStringLiteral("kimi-for-coding (Standard)"), QStringLiteral("kimi-code/kimi-for-coding")},
            {QStringLiteral("kimi-for-coding-highspeed (6×, 3× Quota)"),
             QStringLiteral("kimi-code/kimi-for-coding-highspeed")},
            {QStringLiteral("k3 (Flaggschiff)"), QStringLiteral("kimi-code/k3")},
            {QStringLiteral("CLI-Default"), QString()}};
}

QList<SettingsProviderPane::Entry> SettingsProviderPane::analysisModels()
{
    // The same ids as in triageModels(), in another order and with other labels; the choice made
    // here is stored separately, in kimiModelDeep.
    return {{QStringLiteral("k3 (Flaggschiff, empfohlen)"), QStringLiteral("kimi-code/k3")},
            {QStringLiteral("kimi-for-coding"), QStringLiteral("kimi-code/kimi-for-coding")},
            {QStringLiteral("kimi-for-coding-highspeed"), QStringLiteral("kimi-code/kimi-for-coding-highspeed")},
            {QStringLiteral("CLI-Default"), QString()}};
}

bool SettingsProviderPane::isJcode(const QString &provider)
{
    return provider == QLatin1String("jcode") || provider == QLatin1String("jcode-acp");
}

bool SettingsProviderPane::isKimi(const QString &provider)
{
    return provider == QLatin1String("kimi") || provider == QLatin1String("kimi-acp");
}

bool SettingsProviderPane::isAgentProtocol(const QString &provider)
{
    // Independent of the tool: "kimi-acp" passes both this test and isKimi(), so its model rows
    // and the info box show together.
    return provider.endsWith(QLatin1String("-acp"));
}

SettingsProviderPane::SettingsProviderPane(TolvarStore &source, QWidget *parent)
    : SettingsPane(source, SettingsSections::Section::Provider, parent)
{
    // labelledChoice() sets m_provider, so filling and connecting it have to come after this call.
    column()->addWidget(labelledChoice(QStringLiteral("Provider:"), m_provider, 320, QStringLiteral("aiProvider"), this));
    fill(m_provider, providers());
    // activated comes only from the user's choice, not from setCurrentIndex(). Selecting the
    // stored entry in refresh() therefore neither saves nor sets up the provider again.
    connect(m_provider, &QComboBox::activated, this, [this](int index) {
        const QString id = m_provider->itemData(index).toString();
        // The id is written before setupProvider() is called, so that the setup does not start
        // from the previous choice.
        change([&id](TolvarConfig &config) { config.aiProvider = id; });
        // The store builds the chosen tool's provider itself; the pane does
        // not wait for it, the status line shows how it went.
        if (hasStore())
            store().setupProvider();
    });

    // A widget rather than a bare layout, because refresh() hides the label and field together and
    // a layout has no visibility of its own.
    m_jcodeRow = new QWidget(this);
    m_jcodeRow->setObjectName(QStringLiteral("jcodeRow"));
    auto *jcode = new QHBoxLayout(m_jcodeRow);
    jcode->setContentsMargins(0, 0, 0, 0);
    QLabel *modelLabel = label(QStringLiteral("Modell:"), TextStyle::Body, m_jcodeRow);
    modelLabel->setMinimumWidth(100);
    jcode->addWidget(modelLabel, 0, Qt::AlignVCenter);
    m_jcodeModel = new QLineEdit(m_jcodeRow);
    m_jcodeModel->setObjectName(QStringLiteral("jcodeModel"));
    m_jcodeModel->setPlaceholderText(QStringLiteral("deepseek-v4-flash"));
    // 220 points, or room for the example and a few more letters where the
    // font is larger.
    m_jcodeModel->setFixedWidth(
        std::max(220, m_jcodeModel->fontMetrics().horizontalAdvance(m_jcodeModel->placeholderText() + QStringLiteral("-2025")) + 16));
    jcode->addWidget(m_jcodeModel, 0, Qt::AlignVCenter);
    jcode->addStretch(1);
    column()->addWidget(m_jcodeRow);
    // Every edit, exactly as typed.
    connect(m_jcodeModel, &QLineEdit::textEdited, this, [this](const QString &text) {
        // textEdited is emitted for typing but not for setText(), so filling the field in
        // refresh() writes nothing back.
        change([&text](TolvarConfig &config) { config.jcodeModel = text; });
    });
    // Updates are held off while the field has the focus, so the stored value is shown once
    // editing ends. If Return ended it, the focus is still here and showFieldText() leaves the
    // text alone.
    connect(m_jcodeModel, &QLineEdit::editingFinished, this, &SettingsProviderPane::refresh);

    m_kimiRows = new QWidget(this);
    m_kimiRows->setObjectName(QStringLiteral("kimiRows"));
    auto *kimi = new QVBoxLayout(m_kimiRows);
    kimi->setContentsMargins(0, 0, 0, 0);
    // The nested layout does not inherit the column's spacing; asking for the same value keeps
    // these rows as far apart as the outer ones.
    kimi->setSpacing(SettingsSections::rowSpacing(SettingsSections::Section::Provider));
    kimi->addWidget(
        labelledChoice(QStringLiteral("Triage-Modell:"), m_triage, 340, QStringLiteral("kimiModelFast"), m_kimiRows));
    fill(m_triage, triageModels());
    kimi->addWidget(labelledChoice(QStringLiteral("Analyse-Modell:"), m_analysis, 340, QStringLiteral("kimiModelDeep"),
                                   m_kimiRows));
    fill(m_analysis, analysisModels());
    QLabel *kimiHint = secondaryLabel(QStringLiteral("Tiefenanalyse, Potenzial, Audit & Co. nutzen das Analyse-Modell; "
                                                     "die schnelle Triage das Triage-Modell."),
                                      TextStyle::Caption, m_kimiRows, QStringLiteral("kimiHint"));
    // The settings window's scroll area has no horizontal scroll bar, so a long line has to wrap
    // or its end would be out of reach.
    kimiHint->setWordWrap(true);
    kimi->addWidget(kimiHint);
    column()->addWidget(m_kimiRows);
    // Choosing a model only saves the setting; unlike a change of provider, it does not call
    // setupProvider().
    connect(m_triage, &QComboBox::activated, this, [this](int index) {
        const QString id = m_triage->itemData(index).toString();
        change([&id](TolvarConfig &config) { config.kimiModelFast = id; });
    });
    connect(m_analysis, &QComboBox::activated, this, [this](int index) {
        const QString id = m_analysis->itemData(index).toString();
        change([&id](TolvarConfig &config) { config.kimiModelDeep = id; });
    });

    m_infoBox = new RoundedFill(8, this);
    m_infoBox->setObjectName(QStringLiteral("acpInfo"));
    auto *info = new QVBoxLayout(m_infoBox);
    info->setContentsMargins(10, 10, 10, 10);
    info->setSpacing(4);
    auto *lead = new QHBoxLayout;
    lead->setSpacing(6);
    m_infoSymbol = new SymbolLabel(QStringLiteral("bolt.horizontal.circle"), Style::spec(TextStyle::Caption).points,
                                   QColor(), m_infoBox);
    m_infoLead = label(QStringLiteral("ACP-Modus: echte Agent-Sessions mit Streaming (JSON-RPC über stdio)."),
                       TextStyle::Caption, m_infoBox, QStringLiteral("acpLead"));
    m_infoLead->setWordWrap(true);
    lead->addWidget(m_infoSymbol, 0, Qt::AlignTop);
    lead->addWidget(m_infoLead, 1);
    info->addLayout(lead);
    // The two commands are inline code; the text holds nothing that needs
    // escaping.
    m_infoHint = new QLabel(m_infoBox);
    m_infoHint->setObjectName(QStringLiteral("acpHint"));
    // label() would set plain text and show the code tags literally, so this label is set up by
    // hand.
    m_infoHint->setTextFormat(Qt::RichText);
    m_infoHint->setFont(Style::font(TextStyle::Caption));
    m_infoHint->setWordWrap(true);
    m_infoHint->setText(QStringLiteral("Einmalig nötig: <code>kimi acp --login</code> (Kimi) bzw. laufender Server "
                                       "<code>jcode serve</code> (Jcode)."));
    info->addWidget(m_infoHint);
    // This fill and the hint's colour are taken from the palette once. After a theme switch
    // SettingsView builds a new pane, which picks up the new colours.
    m_infoBox->setFill(Style::withOpacity(Style::foreground(Emphasis::Quaternary, palette()), 0.5));
    Style::setTextColor(m_infoHint, Style::foreground(Emphasis::Secondary, palette()));
    column()->addWidget(m_infoBox);

    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    m_light = new RoundedFill(4, this);
    m_light->setObjectName(QStringLiteral("statusLight"));
    m_light->setFixedSize(8, 8);
    // Empty until the first refresh(), which makePane() calls right after construction.
    m_status = secondaryLabel(QString(), TextStyle::Caption, this, QStringLiteral("statusMessage"));
    statusRow->addWidget(m_light, 0, Qt::AlignVCenter);
    statusRow->addWidget(m_status, 1, Qt::AlignVCenter);
    column()->addLayout(statusRow);
    // Takes the spare height below the rows, so it has to stay last: a row added after it would be
    // pushed to the bottom.
    column()->addStretch(1);
}

void SettingsProviderPane::refresh()
{
    // store() dereferences the pointer without a test, so this check comes first.
    if (!hasStore())
        return;
    const TolvarConfig &config = store().config();
    const QString &provider = config.aiProvider;
    selectByData(m_provider, provider);
    // "jcode" shows only this row, "kimi-acp" the model rows and the info box. Hidden fields are
    // still updated below, so they are current when they appear.
    m_jcodeRow->setVisible(isJcode(provider));
    showFieldText(m_jcodeModel, config.jcodeModel);
    m_kimiRows->setVisible(isKimi(provider));
    selectByData(m_triage, config.kimiModelFast);
    selectByData(m_analysis, config.kimiModelDeep);
    m_infoBox->setVisible(isAgentProtocol(provider));

    const QString &status = store().statusMessage();
    // The light goes by the text alone: the sign anywhere in the message turns it orange, and any
    // other message, an empty one included, leaves it green.
    const bool warning = status.contains(QStringLiteral("⚠️"));
    m_light->setFill(Style::color(warning ? SystemColor::Orange : SystemColor::Green, palette()));
    setTextIfChanged(m_status, status.isEmpty() ? QStringLiteral("—") : status);
}

} // namespace tolvar
