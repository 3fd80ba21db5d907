// The words an engine of ours offers when a dictionary query finds nothing:
// corrections of a word not found, or the headwords a wildcard pattern
// matches. They travel in a member of the engine's failed document
// ("Suggest": {"Text": the query, "Words": [...]}) that readers knowing
// nothing of it ignore; the no-result page then shows them as links.
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

struct TNearestWords {
    QString Text;  // the query they were found for
    QStringList Words;
};

// The member of one result document; empty when it has none (or is no JSON).
TNearestWords NearestWordsOf(const QString &json);

// The words offered during the running query, fed from the documents on the
// libraries' threads and read on the main thread. The first engine's list
// counts; later ones add the words it lacks.
class TNearestWordsBox {
public:
    void Clear();
    void Take(const QString &json);
    // The words offered for `text`: a late document of an earlier query
    // never shows under a later one.
    QStringList For(const QString &text) const;

private:
    mutable QMutex FLock;
    TNearestWords FWords;
};

// The link a page gives a word: pellora:dict?q=<word, percent-encoded>.
QString NearestWordLink(const QString &word);
// The word of such a link; empty for any other address.
QString WordOfNearestLink(const QString &url);
