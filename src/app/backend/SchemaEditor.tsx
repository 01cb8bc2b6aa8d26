// The schema grid: a controlled view. Every edit reports a whole new schema upward; the panel that owns the
// schema decides what is saved. Sentences under each row come from the backend model, so the grid and the
// save button never disagree about what is wrong.

import { useRef } from 'react';
import {
  columnTypeIssue,
  identifierIssue,
  indexColumnsIssue,
  parseIndexColumns,
  tableNameClashIssue,
  type ColumnDescriptor,
  type IndexDescriptor,
  type Schema,
  type TableDescriptor,
} from '../../backend';

export interface SchemaEditorProps {
  schema: Schema;
  onChange: (next: Schema) => void;
}

function newColumn(): ColumnDescriptor {
  return { name: '', type: 'TEXT', nullable: true, default: null, primaryKey: false };
}

function newTable(): TableDescriptor {
  return { name: '', columns: [newColumn()], indexes: [] };
}

function newIndex(): IndexDescriptor {
  return { name: '', columns: [], unique: false };
}

function replaceAt<T>(list: readonly T[], at: number, item: T): T[] {
  return list.map((each, position) => (position === at ? item : each));
}

function removeAt<T>(list: readonly T[], at: number): T[] {
  return list.filter((_, position) => position !== at);
}

/**
 * Row keys that follow the row, not the position: a key is remembered per descriptor object, and a new object
 * (the row just edited) inherits the key of the position it is shown at. A reorder hands each object its own
 * key back, so inputs move with their rows and a row being typed into keeps its input.
 */
function useRowKeys(): (list: string, items: readonly object[]) => string[] {
  const byObject = useRef(new WeakMap<object, string>());
  const byPosition = useRef(new Map<string, string[]>());
  const counter = useRef(0);
  return (list, items) => {
    const before = byPosition.current.get(list) ?? [];
    const used = new Set<string>();
    const keys = items.map((item, position) => {
      let key = byObject.current.get(item);
      if (key === undefined || used.has(key)) key = before[position];
      if (key === undefined || used.has(key)) key = `k${(counter.current += 1)}`;
      used.add(key);
      byObject.current.set(item, key);
      return key;
    });
    byPosition.current.set(list, keys);
    return keys;
  };
}

function Sentence({ text }: { text: string | null }) {
  return text === null ? null : <p className="backend-issue">{text}</p>;
}

export function SchemaEditor({ schema, onChange }: SchemaEditorProps) {
  const keysFor = useRowKeys();
  const tables = Array.isArray(schema.tables) ? schema.tables : [];
  const tableKeys = keysFor('tables', tables);

  const setTables = (next: TableDescriptor[]) => onChange({ ...schema, tables: next });
  const setTable = (at: number, table: TableDescriptor) => setTables(replaceAt(tables, at, table));
  const swap = (at: number, other: number) => {
    if (other < 0 || other >= tables.length) return;
    const next = [...tables];
    [next[at], next[other]] = [next[other] as TableDescriptor, next[at] as TableDescriptor];
    setTables(next);
  };

  return (
    <section className="schema-editor" aria-label="Schema">
      <h3>Schema</h3>
      {tables.map((table, at) => {
        const tableKey = tableKeys[at] as string;
        const columns = Array.isArray(table.columns) ? table.columns : [];
        const indexes = Array.isArray(table.indexes) ? table.indexes : [];
        const columnKeys = keysFor(`${tableKey}:columns`, columns);
        const indexKeys = keysFor(`${tableKey}:indexes`, indexes);
        const setColumn = (position: number, column: ColumnDescriptor) =>
          setTable(at, { ...table, columns: replaceAt(columns, position, column) });
        const setIndex = (position: number, index: IndexDescriptor) =>
          setTable(at, { ...table, indexes: replaceAt(indexes, position, index) });
        const nameIssue = identifierIssue('table', table.name);
        return (
          <div className="schema-table" key={tableKey} data-table={at}>
            <div className="schema-row">
              <label>
                Table
                <input value={table.name} onChange={(event) => setTable(at, { ...table, name: event.target.value })} />
              </label>
              <button type="button" disabled={at === 0} onClick={() => swap(at, at - 1)}>
                Up
              </button>
              <button type="button" disabled={at === tables.length - 1} onClick={() => swap(at, at + 1)}>
                Down
              </button>
              <button type="button" onClick={() => setTables(removeAt(tables, at))}>
                Remove
              </button>
            </div>
            <Sentence text={nameIssue ?? tableNameClashIssue(schema, at)} />
            <table className="schema-grid schema-columns">
              <thead>
                <tr>
                  <th>Column</th>
                  <th>Type</th>
                  <th>Nullable</th>
                  <th>Default</th>
                  <th>PK</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {columns.map((column, position) => {
                  const issues = [identifierIssue('column', column.name), columnTypeIssue(column.type)].filter(
                    (text) => text !== null,
                  );
                  return [
                    <tr key={columnKeys[position]} data-column={position}>
                      <td>
                        <input
                          aria-label="Column name"
                          value={column.name}
                          onChange={(event) => setColumn(position, { ...column, name: event.target.value })}
                        />
                      </td>
                      <td>
                        <input
                          aria-label="Column type"
                          value={column.type}
                          onChange={(event) => setColumn(position, { ...column, type: event.target.value })}
                        />
                      </td>
                      <td>
                        <input
                          type="checkbox"
                          aria-label="Nullable"
                          checked={column.nullable}
                          onChange={(event) => setColumn(position, { ...column, nullable: event.target.checked })}
                        />
                      </td>
                      <td>
                        <input
                          aria-label="Default"
                          value={column.default ?? ''}
                          onChange={(event) =>
                            setColumn(position, {
                              ...column,
                              default: event.target.value === '' ? null : event.target.value,
                            })
                          }
                        />
                      </td>
                      <td>
                        <input
                          type="checkbox"
                          aria-label="PK"
                          checked={column.primaryKey}
                          onChange={(event) => setColumn(position, { ...column, primaryKey: event.target.checked })}
                        />
                      </td>
                      <td>
                        <button
                          type="button"
                          aria-label="Remove column"
                          onClick={() => setTable(at, { ...table, columns: removeAt(columns, position) })}
                        >
                          x
                        </button>
                      </td>
                    </tr>,
                    issues.length > 0 ? (
                      <tr key={`${columnKeys[position]}-issues`} className="schema-issues">
                        <td colSpan={6}>
                          {issues.map((text) => (
                            <Sentence key={text} text={text} />
                          ))}
                        </td>
                      </tr>
                    ) : null,
                  ];
                })}
              </tbody>
            </table>
            <button type="button" onClick={() => setTable(at, { ...table, columns: [...columns, newColumn()] })}>
              Add column
            </button>
            <table className="schema-grid schema-indexes">
              <thead>
                <tr>
                  <th>Index</th>
                  <th>Columns</th>
                  <th>Unique</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {indexes.map((index, position) => {
                  const issues = [identifierIssue('index', index.name), indexColumnsIssue(table, index)].filter(
                    (text) => text !== null,
                  );
                  return [
                    <tr key={indexKeys[position]} data-index={position}>
                      <td>
                        <input
                          aria-label="Index name"
                          value={index.name}
                          onChange={(event) => setIndex(position, { ...index, name: event.target.value })}
                        />
                      </td>
                      <td>
                        <IndexColumnsField
                          index={index}
                          onChange={(columnsOf) => setIndex(position, { ...index, columns: columnsOf })}
                        />
                      </td>
                      <td>
                        <input
                          type="checkbox"
                          aria-label="Unique"
                          checked={index.unique}
                          onChange={(event) => setIndex(position, { ...index, unique: event.target.checked })}
                        />
                      </td>
                      <td>
                        <button
                          type="button"
                          aria-label="Remove index"
                          onClick={() => setTable(at, { ...table, indexes: removeAt(indexes, position) })}
                        >
                          x
                        </button>
                      </td>
                    </tr>,
                    issues.length > 0 ? (
                      <tr key={`${indexKeys[position]}-issues`} className="schema-issues">
                        <td colSpan={4}>
                          {issues.map((text) => (
                            <Sentence key={text} text={text} />
                          ))}
                        </td>
                      </tr>
                    ) : null,
                  ];
                })}
              </tbody>
            </table>
            <button type="button" onClick={() => setTable(at, { ...table, indexes: [...indexes, newIndex()] })}>
              Add index
            </button>
          </div>
        );
      })}
      <button type="button" onClick={() => setTables([...tables, newTable()])}>
        Add table
      </button>
    </section>
  );
}

/**
 * The columns field shows the list joined by ", " and reads a typed text by splitting on commas. While the
 * user types, the text is kept as typed (a trailing ", " would otherwise vanish under the cursor); it is
 * re-read from the index whenever the index's columns change from elsewhere.
 */
function IndexColumnsField({ index, onChange }: { index: IndexDescriptor; onChange: (columns: string[]) => void }) {
  const columns = Array.isArray(index.columns) ? index.columns : [];
  const typed = useRef<{ text: string; columns: readonly string[] } | null>(null);
  const joined = columns.join(', ');
  const shown =
    typed.current !== null && sameList(parseIndexColumns(typed.current.text), columns) ? typed.current.text : joined;
  return (
    <input
      aria-label="Index columns"
      placeholder="col1, col2"
      value={shown}
      onChange={(event) => {
        const parsed = parseIndexColumns(event.target.value);
        typed.current = { text: event.target.value, columns: parsed };
        onChange(parsed);
      }}
    />
  );
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((each, at) => each === b[at]);
}
