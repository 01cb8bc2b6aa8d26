// The review's vocabulary and the ladder, for the chat, the editor review and the background daemon.

export * from './findings';
export * from './signature';
export * from './lineDiff';
export * from './proposals';
export * from './repairs';
export * from './contrastFindings';
export * from './tier1Rules';
export * from './ladder';
