/*
 * Turns the warehouse's choice lists into value/label rows and writes a picked row back into the
 * screen's choices. Nothing is cached: the list getters read through meta(), which yields empty
 * lists without a screen. choose() maps a row index to an option's value and passes the edit to
 * the screen's editChoices(), whose choicesChanged signal comes back here as changed().
 */
#include "warehouse/presentation/article_choices.h"


namespace velquarin {

namespace {

QVariantList optionRows(const std::vector<WarehouseMetaOption> &options)
{
    QVariantList out;
    for (const auto &o : options)
        out.append(QVariantMap{{QStringLiteral("value"), o.value}, {QStringLiteral("label"), o.label}});
    return out;
}

}  // namespace

void ArticleChoices::setScreen(CreateArticleScreenState *screen)
{
    if (!setHost(screen))
        return;
    if (screen) {
        // The lists arrive with statusChanged and the selections with choicesChanged, so both have
        // to lead to changed() for the rows and the shown choices to stay current.
        connect(screen, &CreateArticleScreenState::statusChanged, this, &ArticleChoices::changed);
        connect(screen, &CreateArticleScreenState::choicesChanged, this, &ArticleChoices::changed);
    }
    emit screenChanged();
    emit changed();
}

const WarehouseMeta &ArticleChoices::meta() const { return screen() ? screen()->meta() : WarehouseMeta::empty(); }

const ArticleChoiceValues &ArticleChoices::chosen() const
{
    // Static because a reference is returned; a local value would be gone before the caller reads
    // it.
    static const ArticleChoiceValues none;
    return screen() ? screen()->chosen() : none;
}

QVariantList ArticleChoices::units() const { return optionRows(meta().units); }
QVariantList ArticleChoices::suppliers() const { return optionRows(meta().suppliers); }
QVariantList ArticleChoices::categories() const { return optionRows(meta().categories); }
QVariantList ArticleChoices::branches() const { return optionRows(meta().branches); }

QVariantList ArticleChoices::taxRates() const
{
    QVariantList out;
    for (const auto &t : meta().taxRates)
        out.append(QVariantMap{{QStringLiteral("value"), t.value}, {QStringLiteral("label"), t.label}});
    return out;
}

QVariantList ArticleChoices::posCategories() const
{
    // The extra first row shifts the categories by one: three categories give four rows, and
    // category 0 sits in row 1.
    QVariantList out{QVariantMap{{QStringLiteral("value"), QString()},
                                 {QStringLiteral("label"), QStringLiteral("Standard „Shop\"-Sammelkategorie")}}};
    out.append(optionRows(meta().posCategories));
    return out;
}

void ArticleChoices::choose(const QString &list, int index)
{
    if (!screen())
        return;
    const WarehouseMeta &m = meta();
    const auto pick = [index](const std::vector<WarehouseMetaOption> &options) -> std::optional<QString> {
        if (index < 0 || index >= int(options.size()))
            return std::nullopt;
        return options[size_t(index)].value;
    };
    screen()->editChoices([&](ArticleChoiceValues &c) {
        // An index outside the list keeps the current unit, while for supplier, category and
        // branch pick() yields nullopt and so clears the choice. An out-of-range tax index changes
        // nothing.
        if (list == u"unit")
            c.unit = pick(m.units).value_or(c.unit.value_or(QString()));
        else if (list == u"supplier")
            c.supplier = pick(m.suppliers);
        else if (list == u"category")
            c.category = pick(m.categories);
        else if (list == u"branch")
            c.branch = pick(m.branches);
        else if (list == u"tax" && index >= 0 && index < int(m.taxRates.size()))
            c.taxRate = m.taxRates[size_t(index)].value;
        else if (list == u"posCategory")
            c.posCategory = index <= 0 ? std::nullopt : [&] {
                const int i = index - 1;  // after the "none" entry
                return i < int(m.posCategories.size()) ? std::optional<QString>(m.posCategories[size_t(i)].value)
                                                       : std::nullopt;
            }();
    });
}

}  // namespace velquarin
