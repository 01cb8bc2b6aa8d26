import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import type { Schema } from '../../backend';
import { SchemaEditor } from './SchemaEditor';
import { button, click, sentences, typeInto } from './domTestSupport';

const IDENT = 'use letters, digits and underscores, starting with a letter or an underscore.';

let root: Root | null = null;
let container: HTMLElement;
let reported: Schema[] = [];

function Host({ start }: { start: Schema }) {
  const [schema, setSchema] = useState(start);
  return (
    <SchemaEditor
      schema={schema}
      onChange={(next) => {
        reported.push(next);
        setSchema(next);
      }}
    />
  );
}

function mount(start: Schema = { tables: [] }): void {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  reported = [];
  container = document.body.appendChild(document.createElement('div'));
  root = createRoot(container);
  act(() => root?.render(<Host start={start} />));
}

const last = (): Schema => reported[reported.length - 1] as Schema;
const fields = (label: string) => [...container.querySelectorAll(`input[aria-label="${label}"]`)] as HTMLInputElement[];
const tableNames = () => [...container.querySelectorAll('.schema-row input')] as HTMLInputElement[];

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

describe('SchemaEditor', () => {
  it('adds a table with one TEXT column, then renames, retypes and removes columns', () => {
    mount();
    expect(container.querySelector('h3')?.textContent).toBe('Schema');
    click(button(container, 'Add table'));
    expect(last()).toEqual({
      tables: [
        {
          name: '',
          columns: [{ name: '', type: 'TEXT', nullable: true, default: null, primaryKey: false }],
          indexes: [],
        },
      ],
    });
    // An empty table name and an empty column name each say so.
    expect(sentences(container)).toEqual([
      `The table name "" is not a valid identifier: ${IDENT}`,
      `The column name "" is not a valid identifier: ${IDENT}`,
    ]);

    typeInto(tableNames()[0], 'orders');
    typeInto(fields('Column name')[0], 'id');
    typeInto(fields('Column type')[0], 'INTEGER');
    click(fields('PK')[0]);
    click(fields('Nullable')[0]);
    click(button(container, 'Add column'));
    typeInto(fields('Column name')[1], 'total');
    typeInto(fields('Column type')[1], 'real');
    expect(sentences(container)).toEqual([
      'The column type "real" is not one of the supported types: TEXT, INTEGER, REAL, NUMERIC, BLOB.',
    ]);
    typeInto(fields('Column type')[1], 'REAL');
    typeInto(fields('Default')[1], '0');
    expect(last().tables[0]?.columns).toEqual([
      { name: 'id', type: 'INTEGER', nullable: false, default: null, primaryKey: true },
      { name: 'total', type: 'REAL', nullable: true, default: '0', primaryKey: false },
    ]);
    // An emptied default stores null; defaults are not checked in the grid.
    typeInto(fields('Default')[1], 'now()');
    expect(sentences(container)).toEqual([]);
    typeInto(fields('Default')[1], '');
    expect(last().tables[0]?.columns[1]?.default).toBeNull();

    click(container.querySelectorAll('button[aria-label="Remove column"]')[0]);
    expect(last().tables[0]?.columns.map((column) => column.name)).toEqual(['total']);
    // The remaining row kept its own input: it still shows its own name.
    expect(fields('Column name').map((input) => input.value)).toEqual(['total']);
  });

  it('adds, renames, fills and removes indexes, with every index sentence', () => {
    mount({
      tables: [
        {
          name: 'posts',
          columns: [{ name: 'a', type: 'TEXT', nullable: true, default: null, primaryKey: false }],
          indexes: [],
        },
      ],
    });
    click(button(container, 'Add index'));
    expect(last().tables[0]?.indexes).toEqual([{ name: '', columns: [], unique: false }]);
    expect(sentences(container)).toEqual([
      `The index name "" is not a valid identifier: ${IDENT}`,
      `The index "" names no columns; type the table's columns it covers before saving.`,
    ]);
    typeInto(fields('Index name')[0], 'ix_a');
    expect(fields('Index columns')[0]?.placeholder).toBe('col1, col2');
    typeInto(fields('Index columns')[0], 'a, , b , c');
    expect(last().tables[0]?.indexes[0]?.columns).toEqual(['a', 'b', 'c']);
    expect(sentences(container)).toEqual(['The index "ix_a" names columns "b", "c" that the table does not have.']);
    // A trailing comma being typed stays in the field.
    typeInto(fields('Index columns')[0], 'a, ');
    expect(fields('Index columns')[0]?.value).toBe('a, ');
    expect(sentences(container)).toEqual([]);
    click(fields('Unique')[0]);
    expect(last().tables[0]?.indexes[0]).toEqual({ name: 'ix_a', columns: ['a'], unique: true });
    typeInto(fields('Index name')[0], 'ix-a');
    expect(sentences(container)).toEqual([`The index name "ix-a" is not a valid identifier: ${IDENT}`]);
    click(container.querySelector('button[aria-label="Remove index"]'));
    expect(last().tables[0]?.indexes).toEqual([]);
  });

  it('names a duplicated table, moves tables with their own inputs, and removes them', () => {
    mount();
    click(button(container, 'Add table'));
    click(button(container, 'Add table'));
    typeInto(tableNames()[0], 'posts');
    typeInto(fields('Column name')[0], 'title');
    typeInto(tableNames()[1], 'posts');
    typeInto(fields('Column name')[1], 'body');
    const clash = 'Another table is already named "posts"; table names must be unique before the schema can be saved.';
    expect(sentences(container)).toEqual([clash, clash]);
    typeInto(tableNames()[1], 'comments');
    expect(sentences(container)).toEqual([]);

    // Up is disabled on the first table, Down on the last.
    expect(button(container, 'Up', 0).disabled).toBe(true);
    expect(button(container, 'Down', 1).disabled).toBe(true);
    const firstInput = tableNames()[0];
    click(button(container, 'Down', 0));
    expect(last().tables.map((table) => table.name)).toEqual(['comments', 'posts']);
    // The row's own input moved with it.
    expect(tableNames()[1]).toBe(firstInput);
    expect(fields('Column name').map((input) => input.value)).toEqual(['body', 'title']);
    click(button(container, 'Up', 1));
    expect(last().tables.map((table) => table.name)).toEqual(['posts', 'comments']);

    click(button(container, 'Remove', 0));
    expect(last().tables.map((table) => table.name)).toEqual(['comments']);
    expect(fields('Column name').map((input) => input.value)).toEqual(['body']);
  });

  it('shows a table name outside the grammar and a column type with arguments', () => {
    mount({
      tables: [
        {
          name: 'order-lines',
          columns: [{ name: '1st', type: 'VARCHAR(255)', nullable: true, default: null, primaryKey: false }],
          indexes: [],
        },
      ],
    });
    expect(sentences(container)).toEqual([
      `The table name "order-lines" is not a valid identifier: ${IDENT}`,
      `The column name "1st" is not a valid identifier: ${IDENT}`,
      'The column type "VARCHAR(255)" is not one of the supported types: TEXT, INTEGER, REAL, NUMERIC, BLOB.',
    ]);
  });
});
