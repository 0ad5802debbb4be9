/*
 * Builds placeholder layouts out of Skeleton bars: a list of five identical rows and a form of
 * four label-and-field pairs. Each sits under a 224×32 heading bar, expands horizontally and is
 * marked as an unnamed accessibility group.
 */
#include "ui/kit/skeletons.h"

#include "ui/kit/accessibility.h"
#include "ui/kit/card.h"
#include "ui/motion.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

ListSkeleton::ListSkeleton(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new Skeleton(224, 32));
    auto *list = new ListBox;
    for (int i = 0; i < 5; ++i) {
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(16, 16, 16, 16);
        line->setSpacing(16);
        // Each row has a 56×48 block pinned to the top beside two 16-high bars with width factors
        // 0.8 and one third. The stretch keeps both bars at the top of the row.
        line->addWidget(new Skeleton(56, 48), 0, Qt::AlignTop);
        auto *bars = new QVBoxLayout;
        bars->setSpacing(8);
        auto *first = new Skeleton(std::nullopt, 16);
        first->setWidthFactor(0.8);
        auto *second = new Skeleton(std::nullopt, 16);
        second->setWidthFactor(1.0 / 3.0);
        bars->addWidget(first);
        bars->addWidget(second);
        bars->addStretch();
        line->addLayout(bars, 1);
        list->addRow(row);
    }
    column->addWidget(list);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    kitAccessible(this, KitRole::group, QString());
}

FormSkeleton::FormSkeleton(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new Skeleton(224, 32));
    for (int i = 0; i < 4; ++i) {
        column->addSpacing(20);
        column->addWidget(new Skeleton(128, 16));
        column->addSpacing(8);
        // The second field is 128 tall and the others 44, giving one multi-line field among single
        // lines.
        column->addWidget(new Skeleton(std::nullopt, i == 1 ? 128 : 44));
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    kitAccessible(this, KitRole::group, QString());
}
