// The backend data model: the schema, its whitelists, the create-only statement plan and the connection
// strings. The only place a driver's syntax is named.

export * from './schema';
export * from './ddl';
export * from './connection';
export * from './schemaIssues';
