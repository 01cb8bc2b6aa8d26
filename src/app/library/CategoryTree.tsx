// The categories of the index's answer with their counts; choosing one narrows the list inside the panel.

import type { CategoryNode, CategorySelection } from '../../services/library/categoryTree';

export const NO_CATEGORY_SENTENCE =
  'No category matches this search. Clear the search text to see every category again.';

export interface CategoryTreeProps {
  nodes: readonly CategoryNode[];
  selection: CategorySelection;
  expanded: readonly string[];
  onChoose: (category: string, subcategory: string | null) => void;
  onToggle: (category: string) => void;
}

export function CategoryTree({ nodes, selection, expanded, onChoose, onToggle }: CategoryTreeProps) {
  if (nodes.length === 0) return <p className="notice">{NO_CATEGORY_SENTENCE}</p>;
  return (
    <ul className="library-tree" aria-label="Categories">
      {nodes.map((node) => {
        const open = expanded.includes(node.name);
        const current = selection.category === node.name && selection.subcategory === null;
        return (
          <li key={node.name}>
            <button
              type="button"
              className="library-tree-expand"
              aria-expanded={open}
              aria-label={`${open ? 'Collapse' : 'Expand'} ${node.name}`}
              onClick={() => onToggle(node.name)}
            >
              {open ? '▾' : '▸'}
            </button>
            <button
              type="button"
              className="library-tree-name"
              aria-current={current ? 'true' : undefined}
              onClick={() => onChoose(node.name, null)}
            >
              {node.name}
            </button>{' '}
            <span className="library-tree-count">{node.count}</span>
            {open && node.children.length > 0 && (
              <ul>
                {node.children.map((child) => {
                  const here = selection.category === node.name && selection.subcategory === child.name;
                  return (
                    <li key={child.name}>
                      <button
                        type="button"
                        className="library-tree-name"
                        aria-current={here ? 'true' : undefined}
                        onClick={() => onChoose(node.name, child.name)}
                      >
                        {child.name}
                      </button>{' '}
                      <span className="library-tree-count">{child.count}</span>
                    </li>
                  );
                })}
              </ul>
            )}
          </li>
        );
      })}
    </ul>
  );
}
