import { act, cleanup, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { buildTree } from '../../ir/testSupport';
import type { ElementId } from '../../ir/types';
import { projectStore } from '../../store/projectStore';
import { siteWith } from '../../store/storeTestSupport';
import { LayersPanel } from '../panels/LayersPanel';
import { RailTabs, type RailTab } from '../shell/RailTabs';
import { useShownTree } from './shownTree';

const initial = projectStore.getState();
const state = () => projectStore.getState();

let renders = 0;
function RootName() {
  renders += 1;
  const tree = useShownTree();
  return <p data-testid="root-name">{tree.elements.get(tree.root)?.name}</p>;
}

let choose: (id: string) => void = () => undefined;
function Rail({ tabs }: { tabs: RailTab[] }) {
  const [active, setActive] = useState('other');
  choose = setActive;
  return <RailTabs label="Rail" tabs={tabs} activeId={active} onActivate={setActive} />;
}

const rename = (name: string) => act(() => void state().renameElement(state().tree.root as ElementId, name));

beforeEach(() => {
  projectStore.setState(initial, true);
  state().loadSite(siteWith(['home', 'about']), {
    home: buildTree(['section', 'text']),
    about: buildTree(['image']),
  });
  rename('First');
  renders = 0;
});

afterEach(cleanup);

describe('useShownTree', () => {
  it('holds a hidden panel on the tree it last showed, without rendering it, and catches up when shown', () => {
    render(
      <Rail
        tabs={[
          { id: 'other', label: 'Other', panel: <p>other</p> },
          { id: 'probe', label: 'Probe', panel: <RootName /> },
        ]}
      />,
    );
    expect(screen.getByTestId('root-name').textContent).toBe('First');
    const before = renders;
    rename('Second');
    act(() => state().setStyle(state().tree.root as ElementId, { color: 'red' }));
    act(() => state().switchPage('about' as never));
    expect(renders).toBe(before);
    expect(screen.getByTestId('root-name').textContent).toBe('First');

    act(() => choose('probe'));
    expect(screen.getByTestId('root-name').textContent).toBe(state().tree.elements.get(state().tree.root)?.name);
    act(() => state().switchPage('home' as never));
    expect(screen.getByTestId('root-name').textContent).toBe('Second');
    rename('Third');
    expect(screen.getByTestId('root-name').textContent).toBe('Third');
  });

  it('is the live tree outside a rail', () => {
    render(<RootName />);
    rename('Elsewhere');
    expect(screen.getByTestId('root-name').textContent).toBe('Elsewhere');
  });

  it('lets the layers panel show the rows of the page it is shown on', () => {
    render(
      <Rail
        tabs={[
          { id: 'other', label: 'Other', panel: <p>other</p> },
          { id: 'layers', label: 'Layers', panel: <LayersPanel /> },
        ]}
      />,
    );
    rename('Renamed while hidden');
    act(() => choose('layers'));
    expect(screen.getByRole('treeitem', { name: /^Renamed while hidden / })).toBeTruthy();
  });
});
