#include "ui/ChosenRow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPalette>

namespace ocnp::ui {

void showChosenRowAsSelected(QAbstractItemView& view) {
    // The style's own selection colours, as a list with the focus in an active window shows them.
    const QPalette style = QApplication::palette(&view);
    const QColor back = style.color(QPalette::Active, QPalette::Highlight);
    const QColor fore = style.color(QPalette::Active, QPalette::HighlightedText);
    QPalette pal = view.palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Highlight, back);
        pal.setColor(group, QPalette::HighlightedText, fore);
    }
    view.setPalette(pal);
    // A style that draws the selection from its theme ignores the palette; a style sheet's rule it does not.
    view.setStyleSheet(view.styleSheet() +
                       QStringLiteral(" QAbstractItemView::item:selected { background: %1; color: %2; }")
                           .arg(back.name(), fore.name()));
}

} // namespace ocnp::ui
