// What the result browser shows before the first query: a short guide (how
// to look something up, the three modes, the keys), in the looks of the
// result pages. It is body content for the blank start document, so the
// first query's waiting page replaces it whole, its styles included.
#pragma once

#include <QString>

QString StartPageHtml();
