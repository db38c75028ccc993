// Takes .xlsx files dropped on the window. The entries are disabled after the
// first pick and a disabled widget gets no drag events, so the window itself
// takes the drop and finds the entry under it.
#include "ui/drop.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <vector>

#include "ui/pick.h"
#include "ui/window.h"

namespace tabvane {

namespace {

// The local paths of the one or two .xlsx files that `data` carries, or
// nothing when it carries anything else.
QStringList workbooks(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  if (urls.isEmpty() || urls.size() > 2) return {};
  QStringList paths;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) return {};
    const QString path = url.toLocalFile();
    if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) return {};
    paths << path;
  }
  return paths;
}

// Routes drag and drop events of the window to drop_targets and pick_workbook.
class DropFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter: {
        // Taken for any one or two workbooks, so that moves over the entries follow.
        auto* enter = static_cast<QDragEnterEvent*>(event);
        if (workbooks(enter->mimeData()).isEmpty()) {
          enter->ignore();
        } else {
          enter->acceptProposedAction();
        }
        return true;
      }
      case QEvent::DragMove: {
        auto* move = static_cast<QDragMoveEvent*>(event);
        if (!drop_targets(move->position().toPoint(), move->mimeData()).empty()) {
          move->acceptProposedAction();
        } else {
          move->ignore();
        }
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::vector<DropTarget> targets =
            drop_targets(drop->position().toPoint(), drop->mimeData());
        if (targets.empty()) {
          drop->ignore();
          return true;
        }
        drop->acceptProposedAction();
        for (const DropTarget& target : targets) pick_workbook(target.side, target.path);
        return true;
      }
      default:
        return QObject::eventFilter(watched, event);
    }
  }
};

}  // namespace

std::vector<DropTarget> drop_targets(const QPoint& position, const QMimeData* data) {
  const QStringList paths = workbooks(data);
  if (paths.size() == 2) {
    // Both sides at once: wherever on the window, while both may pick.
    if (!button1->isEnabled() || !button2->isEnabled()) return {};
    return {{PickSide::left, paths[0].toStdString()}, {PickSide::right, paths[1].toStdString()}};
  }
  if (paths.size() != 1) return {};
  const struct {
    PickSide side;
    QLineEdit* entry;
    QPushButton* browse;
  } sides[] = {{PickSide::left, entry1, button1}, {PickSide::right, entry2, button2}};
  for (const auto& s : sides) {
    const QRect area(s.entry->mapTo(root, QPoint(0, 0)), s.entry->size());
    if (area.contains(position) && s.browse->isEnabled())
      return {{s.side, paths.first().toStdString()}};
  }
  return {};
}

void accept_workbook_drops() {
  // The entries pass drags on to the window instead of refusing them.
  entry1->setAcceptDrops(false);
  entry2->setAcceptDrops(false);
  root->setAcceptDrops(true);
  root->installEventFilter(new DropFilter(root));
}

}  // namespace tabvane
