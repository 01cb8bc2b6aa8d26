// The element palette: one entry per placeable element type. A press appends the element to the page; a drag
// carries the palette payload to the canvas, which decides where it lands.

import { useState, type DragEvent } from 'react';

import { dropTargetFor } from '../../ir/move';
import { projectStore } from '../../store/projectStore';
import { LIBRARY_DRAG_MIME } from '../../services/canvas/bridgeMessages';
import { Icon } from '../marks/Icon';
import { ELEMENT_ICONS } from '../../services/panels/layersModel';
import { encodePalettePayload, PALETTE_ENTRIES, type PlaceableType } from '../../services/panels/palettePayload';
import './layersPanel.css';

export function ElementPalette() {
  const [refusal, setRefusal] = useState('');

  const press = (type: PlaceableType) => {
    const store = projectStore.getState();
    const target = dropTargetFor(store.tree, null, 'none');
    const outcome =
      type === 'div'
        ? store.insertFreeBox(target.parentId, target.index)
        : store.tryInsertElement(target.parentId, type, target.index);
    setRefusal(outcome.refused);
  };

  const drag = (event: DragEvent<HTMLButtonElement>, type: PlaceableType) => {
    event.dataTransfer.setData(LIBRARY_DRAG_MIME, encodePalettePayload(type));
    event.dataTransfer.effectAllowed = 'copy';
  };

  return (
    <section className="element-palette" aria-label="Elements">
      <h2 className="panel-header">
        <span className="layers-title">
          <Icon name="category" size={16} decorative />
          Elements
        </span>
      </h2>
      {refusal !== '' && (
        <p className="notice notice-error" role="alert">
          {refusal}
        </p>
      )}
      <div className="palette-grid" role="group" aria-label="Placeable elements">
        {PALETTE_ENTRIES.map((entry) => (
          <button
            key={entry.type}
            type="button"
            className="palette-entry"
            data-testid="palette-entry"
            data-element-type={entry.type}
            aria-label={`Add ${entry.label}`}
            draggable
            onClick={() => press(entry.type)}
            onDragStart={(event) => drag(event, entry.type)}
          >
            <Icon name={ELEMENT_ICONS[entry.type]} size={12} decorative />
            <span>{entry.label}</span>
          </button>
        ))}
      </div>
    </section>
  );
}
