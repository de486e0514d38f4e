/*
 * Links the form's drop-downs to the screen that owns the choices, in both directions. Reading
 * goes from the screen's meta() and chosen() into rows and indices; writing goes from choose()
 * through editChoices(), which edits the values in place and signals. That signal is forwarded as
 * changed(), so the properties are read again after an edit without this object keeping a copy.
 */
#include "warehouse/presentation/article_choices_part.h"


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

void ArticleChoicesPart::setScreen(CreateArticleScreenState *screen)
{
    // When setHost() returns false, nothing is connected or announced.
    if (!setHost(screen))
        return;
    if (screen) {
        connect(screen, &CreateArticleScreenState::statusChanged, this, &ArticleChoicesPart::changed);
        connect(screen, &CreateArticleScreenState::choicesChanged, this, &ArticleChoicesPart::changed);
    }
    emit screenChanged();
    emit changed();
}

const WarehouseMeta &ArticleChoicesPart::meta() const { return screen() ? screen()->meta() : WarehouseMeta::empty(); }

const ArticleChoiceValues &ArticleChoicesPart::chosen() const
{
    // Stands in while there is no screen, so the index getters need no null check; with empty
    // lists as well they have nothing to match.
    static const ArticleChoiceValues none;
    return screen() ? screen()->chosen() : none;
}

QVariantList ArticleChoicesPart::units() const { return optionRows(meta().units); }
QVariantList ArticleChoicesPart::suppliers() const { return optionRows(meta().suppliers); }
QVariantList ArticleChoicesPart::categories() const { return optionRows(meta().categories); }
QVariantList ArticleChoicesPart::branches() const { return optionRows(meta().branches); }

QVariantList ArticleChoicesPart::taxRates() const
{
    QVariantList out;
    for (const auto &t : meta().taxRates)
        out.append(QVariantMap{{QStringLiteral("value"), t.value}, {QStringLiteral("label"), t.label}});
    return out;
}

QVariantList ArticleChoicesPart::posCategories() const
{
    // The empty value marks "no category". choose() and posCategoryIndex() both count this row, so
    // it has to stay first and single.
    QVariantList out{QVariantMap{{QStringLiteral("value"), QString()},
                                 {QStringLiteral("label"), QStringLiteral("Standard „Shop\"-Sammelkategorie")}}};
    out.append(optionRows(meta().posCategories));
    return out;
}

void ArticleChoicesPart::choose(const QString &list, int index)
{
    if (!screen())
        return;
    const WarehouseMeta &m = meta();
    // The value is copied out of the option, so the stored choice does not depend on the list
    // staying loaded.
    const auto pick = [index](const std::vector<WarehouseMetaOption> &options) -> std::optional<QString> {
        if (index < 0 || index >= int(options.size()))
            return std::nullopt;
        return options[size_t(index)].value;
    };
    // The lambda may capture locals by reference because editChoices() calls it before returning.
    screen()->editChoices([&](ArticleChoiceValues &c) {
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
                // Row 2 gives i = 1 and so the second category. With two categories, row 3 gives i
                // = 2, which is past the end and leaves no category.
                const int i = index - 1;  // after the "none" entry
                return i < int(m.posCategories.size()) ? std::optional<QString>(m.posCategories[size_t(i)].value)
                                                       : std::nullopt;
            }();
    });
}

}  // namespace velquarin
