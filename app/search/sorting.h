#pragma once

#include <QString>

#include "app/search/catalogue.h"

namespace quorvel {

// Sorts the display table by one column: text keys compare as the user's locale does, ignoring
// case; numeric keys are padded with "0" to a common width first (the padding stays in the table).
// Column 5 receives each row's position before the sort and FileOrder the row each new row came from.
void SortFileTable(Catalogue& catalogue, int column, bool numeric, bool ascending);

// The filter caption from the type boxes (in box order), the size item and the custom size.
QString FilterCaption(const QList<bool>& checked, int sizeItem, const QString& sizeItemCaption, int start,
                      int end, const QString& unitCaption);

}  // namespace quorvel
