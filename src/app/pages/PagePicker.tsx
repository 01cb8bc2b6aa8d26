// The other pages of the site as targets for copying an element's subtree, shown inside the element menu.

import type { PageId } from '../../ir/types';
import { useProjectStore } from '../../store/projectStore';

export interface PagePickerProps {
  onPick(pageId: PageId): void;
  onCancel(): void;
}

export function PagePicker({ onPick, onCancel }: PagePickerProps) {
  const pages = useProjectStore((state) => state.site.pages);
  const activePageId = useProjectStore((state) => state.activePageId);
  const others = pages.filter((page) => page.id !== activePageId);
  if (others.length === 0) {
    return (
      <div className="page-picker">
        <p className="notice">There is no other page to copy to. Add a page first.</p>
        <button type="button" onClick={onCancel}>
          Back
        </button>
      </div>
    );
  }
  return (
    <div className="page-picker">
      <h3 className="page-picker-heading">Copy to page</h3>
      {others.map((page) => (
        <button key={page.id} type="button" className="page-picker-choice" onClick={() => onPick(page.id)}>
          {page.name}
        </button>
      ))}
      <button type="button" onClick={onCancel}>
        Cancel
      </button>
    </div>
  );
}
