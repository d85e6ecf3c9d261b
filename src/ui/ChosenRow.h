#pragma once
// The row a list will pick on Enter is drawn as the style's selection, whether or not the list has the
// focus: some styles (the Windows ones) draw the selection of a list without the focus pale grey, and
// the lists of picks keep the focus in a box beside them.
class QAbstractItemView;

namespace ocnp::ui {

void showChosenRowAsSelected(QAbstractItemView& view);

} // namespace ocnp::ui
