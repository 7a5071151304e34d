#pragma once

#include "common/ui/MessageBoxes.h"

#include <QList>

namespace quillor::test {

// Answers and records every message box while it lives. Answers are taken in
// order; when none is queued a box gets its default button.
class BoxRecorder
{
public:
    BoxRecorder();
    ~BoxRecorder();
    BoxRecorder(const BoxRecorder &) = delete;
    BoxRecorder &operator=(const BoxRecorder &) = delete;

    void answer(ui::BoxButton button) { m_answers.append(button); }
    const QList<ui::BoxRequest> &boxes() const { return m_boxes; }
    // The texts of the boxes so far, for comparing in one line.
    QStringList texts() const;

private:
    ui::BoxHook m_previous;
    QList<ui::BoxButton> m_answers;
    QList<ui::BoxRequest> m_boxes;
};

} // namespace quillor::test
