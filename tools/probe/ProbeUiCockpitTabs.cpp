/*
 * Turns what a cockpit page shows into JSON for the dump, and helps to drive the page by following
 * a README link or waiting for landing checks. pageElements() takes the page's widgets in their
 * order and hands each to elementOf(), which finds out the widget's type and lets the matching
 * function read its live state. Nothing is stored here between calls. Reading is not wholly
 * passive, though: a README that is still being built is completed first, both for the dump and
 * for a click on a link.
 */
#include "ProbeUiCockpitTabs.h"
#include "ProbeUiCards.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCharFormat>

#include "Views/Cockpit/CockpitModel.h"
#include "Views/Cockpit/CockpitOverview.h"
#include "Views/Cockpit/DemandPanel.h"
#include "Views/Cockpit/LandingUrlCard.h"
#include "Views/Cockpit/MarketingView.h"
#include "Views/Cockpit/PotentialCta.h"
#include "Views/Cockpit/ReadmePanel.h"
#include "Views/Cockpit/TechnikTab.h"
#include "Views/Kit/ActivitySpinner.h"
#include "Views/Kit/DesignKit.h"

namespace probe::ui {

namespace {

using namespace tolvar;

// The value is evaluated before the call even when it is not wanted, so this does not protect a
// null pointer or an empty optional. Callers therefore guard the expression themselves, as
// landingOf() does with value_or() and a second test of the button.
QJsonValue nullOr(bool present, const QJsonValue &value)
{
    return present ? value : QJsonValue(QJsonValue::Null);
}

// Searches the whole subtree. isHidden() looks at the spinner's own flag, so one that has not been
// hidden counts even while its window is not on screen.
bool hasSpinner(const QWidget &widget)
{
    for (const ActivitySpinner *spinner : widget.findChildren<ActivitySpinner *>()) {
        if (!spinner->isHidden())
            return true;
    }
    return false;
}

// Common to the cards that invite to an analysis; `kind` is what tells them apart in the dump. The
// spinner is taken from the card's running state, not searched for among its children.
QJsonObject ctaOf(const char *kind, const CallToActionCard &card)
{
    QPushButton *button = card.button();
    return {{QStringLiteral("kind"), QString::fromLatin1(kind)},
            {QStringLiteral("title"), card.texts().header},
            {QStringLiteral("description"), card.texts().description},
            {QStringLiteral("button"), QJsonObject{{QStringLiteral("text"), button->text()},
                                                   {QStringLiteral("enabled"), button->isEnabled()},
                                                   {QStringLiteral("spinner"), card.isRunning()}}},
            {QStringLiteral("footnote"), card.texts().footnote}};
}

// Needs a panel with a verdict, which is dereferenced unchecked. elementOf() sees to that by
// coming here only when the panel has no call to action.
QJsonObject demandOf(const DemandPanel &panel)
{
    const DemandVerdict &v = *panel.verdict();
    const DemandPanel::VerdictStyle look = DemandPanel::style(v.verdict);
    // Stays null when the verdict has no list of voices; a list that is there but empty becomes
    // [].
    QJsonValue voices(QJsonValue::Null);
    if (v.voices) {
        QJsonArray list;
        for (const DemandVoice &voice : *v.voices)
            list.append(QJsonObject{{QStringLiteral("emoji"), DemandPanel::voiceIcon(voice.role)},
                                    {QStringLiteral("role"), voice.role},
                                    {QStringLiteral("take"), voice.take}});
        voices = list;
    }
    QPushButton *rerun = panel.button();
    const bool spinner = hasSpinner(panel);
    // The captions of "risk" and "test" and the footer are literals, not read from the panel, so
    // they say nothing about what the panel's labels hold. The text of "rerun" is null while its
    // button is hidden, but "enabled" is reported all the same.
    return {{QStringLiteral("kind"), QStringLiteral("demand")},
            {QStringLiteral("icon"), look.icon},
            {QStringLiteral("label"), look.label},
            {QStringLiteral("tint"), CockpitModel::tintName(look.tint)},
            {QStringLiteral("score"), panel.scoreText()},
            {QStringLiteral("audience"), v.audience},
            {QStringLiteral("voices"), voices},
            {QStringLiteral("risk"), QJsonArray{QStringLiteral("Riskanteste Annahme"), v.riskiestAssumption}},
            {QStringLiteral("test"), QJsonArray{QStringLiteral("Billigster Test"), v.cheapestProofStep}},
            {QStringLiteral("footer"), QStringLiteral("Einschätzung, keine Marktdaten.")},
            {QStringLiteral("rerun"), QJsonObject{{QStringLiteral("text"), nullOr(!rerun->isHidden(), rerun->text())},
                                                  {QStringLiteral("enabled"), rerun->isEnabled()},
                                                  {QStringLiteral("spinner"), spinner}}}};
}

// The marks of one styled run as the reader sees them.
QJsonArray marksOf(const QTextCharFormat &format)
{
    // The marks are added in a fixed order, so equal styles give equal arrays: a bold link is
    // always ["bold", "link"]. Each weight above Normal counts as bold, and code is recognised by
    // a fixed pitch or by the family "monospace".
    QJsonArray marks;
    if (format.fontWeight() > QFont::Normal)
        marks.append(QStringLiteral("bold"));
    if (format.fontItalic())
        marks.append(QStringLiteral("italic"));
    if (format.fontFixedPitch() || format.fontFamilies().toStringList().contains(QStringLiteral("monospace")))
        marks.append(QStringLiteral("code"));
    if (format.fontStrikeOut())
        marks.append(QStringLiteral("strike"));
    if (format.isAnchor())
        marks.append(QStringLiteral("link"));
    return marks;
}

// The README as its document holds it, block by block. Headings and code
// are shown in their block's own font without inline styles, so their one
// run carries no marks.
QJsonObject readmeOf(const ReadmePanel &panel)
{
    using Kind = ReadmeMarkdown::Piece::Kind;
    // A kind missing from this table would be dumped with an empty "type", so a new kind of piece
    // needs an entry here.
    const QHash<Kind, QString> types{{Kind::Heading1, QStringLiteral("h1")}, {Kind::Heading2, QStringLiteral("h2")},
                                     {Kind::Heading3, QStringLiteral("h3")}, {Kind::Bullet, QStringLiteral("bullet")},
                                     {Kind::Paragraph, QStringLiteral("paragraph")}, {Kind::Code, QStringLiteral("code")}};
    // A long README is built a part per turn; the dump shows all of it.
    panel.markdown()->complete();
    QJsonArray blocks;
    for (const ReadmeMarkdown::ShownBlock &shown : panel.markdown()->shownBlocks()) {
        // Only bullets and paragraphs carry inline styles; the other kinds get a single run with
        // the whole text, so "runs" has the same shape for all blocks.
        const bool styled = shown.kind == Kind::Bullet || shown.kind == Kind::Paragraph;
        QJsonArray runs;
        if (styled) {
            for (const auto &run : shown.runs)
                runs.append(QJsonArray{run.first, marksOf(run.second)});
        } else {
            runs.append(QJsonArray{shown.text, QJsonArray{}});
        }
        blocks.append(QJsonObject{{QStringLiteral("type"), types.value(shown.kind)},
                                  {QStringLiteral("text"), shown.text},
                                  {QStringLiteral("runs"), runs}});
    }
    // The order of "links" is the numbering clickReadmeLink() uses: the entry at index 0 is link
    // 1. "shortened" holds the notice itself, or null if the README is shown whole.
    return {{QStringLiteral("kind"), QStringLiteral("readme")},
            {QStringLiteral("shortened"), panel.isShortened() ? QJsonValue(ReadmePanel::shortenedText()) : QJsonValue()},
            {QStringLiteral("blocks"), blocks},
            {QStringLiteral("links"), QJsonArray::fromStringList(panel.markdown()->links())}};
}

// Status and colour go together: without a status both are null, since the colour would mean
// nothing. "open" is null as long as the card has no button for opening the page.
QJsonObject landingOf(const LandingUrlCard &card)
{
    const bool status = card.status().has_value();
    return {{QStringLiteral("kind"), QStringLiteral("landing")},
            {QStringLiteral("field"), card.field()->text()},
            {QStringLiteral("placeholder"), card.field()->placeholderText()},
            {QStringLiteral("status"), nullOr(status, card.status().value_or(QString()))},
            {QStringLiteral("statusColor"), nullOr(status, card.statusColor().name())},
            {QStringLiteral("open"), nullOr(card.openButton() != nullptr,
                                            card.openButton() ? QJsonValue(QJsonObject{
                                                {QStringLiteral("tooltip"), card.openButton()->toolTip()},
                                                {QStringLiteral("accessibleName"), card.openButton()->accessibleName()}})
                                                              : QJsonValue())}};
}

// Reads the texts from the labels and not from the report, so the dump shows what the view made of
// it. Plan rows become [number, text], and "signals" is null if the view has no such label.
QJsonObject marketingOf(const MarketingView &view)
{
    QJsonArray channels;
    for (const MarketingView::ChannelCell &cell : view.channels())
        channels.append(QJsonObject{{QStringLiteral("name"), cell.name->text()},
                                    {QStringLiteral("warum"), cell.warum->text()},
                                    {QStringLiteral("step"), cell.step->text()}});
    QJsonArray plan;
    for (const MarketingView::PlanRow &row : view.plan())
        plan.append(QJsonArray{row.number->text(), row.text->text()});
    const PositioningCard *positioning = view.positioningCard();
    return {{QStringLiteral("kind"), QStringLiteral("marketing")},
            {QStringLiteral("positioning"), QJsonObject{{QStringLiteral("label"), positioning->caption()->text()},
                                                        {QStringLiteral("tagline"), positioning->tagline()->text()},
                                                        {QStringLiteral("text"), positioning->positioning()->text()}}},
            {QStringLiteral("sections"), QJsonArray::fromStringList(view.sections())},
            {QStringLiteral("channels"), channels},
            {QStringLiteral("plan"), plan},
            {QStringLiteral("copy"), view.copyLabel()->text()},
            {QStringLiteral("signals"), nullOr(view.signalsLabel() != nullptr,
                                               view.signalsLabel() ? view.signalsLabel()->text() : QString())}};
}

QJsonObject findingsOf(QWidget &card)
{
    QJsonArray rows;
    // Relies on findChildren() returning the labels in the order they were added. With title, dot,
    // A, dot, B the loop visits 1 and 3 and takes the labels at 2 and 4. A card with only a title
    // gives no rows.
    const QList<QLabel *> labels = card.findChildren<QLabel *>();
    // After the title, every other label is a bullet's dot.
    for (qsizetype i = 1; i + 1 < labels.size(); i += 2)
        rows.append(labels.at(i + 1)->text());
    return {{QStringLiteral("kind"), QStringLiteral("findings")}, {QStringLiteral("rows"), rows}};
}

// The first match wins, so the order counts: special widgets come before the general cardOf(), and
// the plain label comes last, so that a label which is recognised by its object name or as a card
// is not reduced to its text.
QJsonObject elementOf(QWidget &element)
{
    if (auto *button = qobject_cast<AnalysisButton *>(&element))
        return {{QStringLiteral("kind"), QStringLiteral("button")},
                {QStringLiteral("name"), button->button()->objectName()},
                {QStringLiteral("text"), button->button()->text()},
                {QStringLiteral("enabled"), button->button()->isEnabled()},
                {QStringLiteral("spinner"), hasSpinner(*button)}};
    if (auto *cta = qobject_cast<PotentialCTA *>(&element))
        return ctaOf("potentialCta", *cta);
    // The panel has two faces: with a call to action it is described as that card, otherwise by
    // its verdict.
    if (auto *demand = qobject_cast<DemandPanel *>(&element))
        return demand->cta() ? ctaOf("demandCta", *demand->cta()) : demandOf(*demand);
    if (auto *readme = qobject_cast<ReadmePanel *>(&element))
        return readmeOf(*readme);
    if (auto *empty = qobject_cast<EmptyTabState *>(&element))
        return {{QStringLiteral("kind"), QStringLiteral("empty")},
                {QStringLiteral("icon"), empty->icon()},
                {QStringLiteral("title"), empty->title()},
                {QStringLiteral("subtitle"), empty->subtitle()}};
    if (element.objectName() == QLatin1String("readmeLoading"))
        return {{QStringLiteral("kind"), QStringLiteral("loading")}};
    if (element.objectName() == QLatin1String("findingsCard"))
        return findingsOf(element);
    if (auto *landing = qobject_cast<LandingUrlCard *>(&element))
        return landingOf(*landing);
    if (auto *marketing = qobject_cast<MarketingView *>(&element))
        return marketingOf(*marketing);
    if (const std::optional<QJsonObject> card = cardOf(element))
        return *card;
    if (auto *label = qobject_cast<QLabel *>(&element))
        return {{QStringLiteral("kind"), QStringLiteral("text")}, {QStringLiteral("text"), label->text()}};
    // A widget of unknown type is still listed, with its class name as the kind, so a new element
    // shows up in the dump instead of vanishing from it.
    return {{QStringLiteral("kind"),
             QString::fromLatin1(element.metaObject()->className()).section(QStringLiteral("::"), -1)}};
}

} // namespace

// One entry per element in the page's order, with none left out, so positions in the array match
// those on the page.
QJsonArray pageElements(CockpitPage &page)
{
    QJsonArray out;
    for (QWidget *element : page.elements())
        out.append(elementOf(*element));
    return out;
}

// Activates the N-th link, counted from 1. False if the page has no README or no such link.
bool clickReadmeLink(CockpitPage &page, int nth)
{
    auto *markdown = page.findChild<ReadmeMarkdown *>();
    if (!markdown)
        return false;
    // Has to come before the count: links in parts not yet built would be missing, and a valid
    // number would be turned down.
    markdown->complete();
    if (nth < 1 || nth > markdown->links().size())
        return false;
    // As a click on the link would: the panel decides what is opened.
    markdown->activate(markdown->links().at(nth - 1));
    return true;
}

// Returns when no landing card below `root` has a check running, or after 20000 ms; the caller is
// not told which. `root` must outlive the wait, as events are handled during it.
void waitForLandingChecks(QWidget &root)
{
    QElapsedTimer timer;
    timer.start();
    const auto running = [&root]() {
        // The cards are searched for anew on each round, because events handled in between may
        // replace them.
        for (const LandingUrlCard *card : root.findChildren<LandingUrlCard *>()) {
            if (card->runningChecks() > 0)
                return true;
        }
        return false;
    };
    // The test comes first, so without a running check no time is lost. Otherwise events are
    // processed in slices of 20 ms, which is what lets the checks finish at all; a plain sleep
    // would block them.
    while (running() && timer.elapsed() < 20000) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace probe::ui
