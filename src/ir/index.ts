// The document model and its tree operations: pure functions from values to values.

export * from './ids';
export * from './types';
export * from './walk';
export * from './treeShape';
export * from './migrate';
export * from './insert';
export * from './remove';
export * from './move';
export * from './edit';
export * from './convert';
export * from './clone';
export * from './requirements';
export * from './place';
export * from '../corpus/snippetNeeds';
export * from '../corpus/snippetConflicts';
export * from './tokens';
export * from './site';
export * from './siteRecordCheck';
export * from './styling';
export * from './freebox';
export * from './mobile';
export * from './resize';
export * from './scaling';
export * from './trackedMemory';
