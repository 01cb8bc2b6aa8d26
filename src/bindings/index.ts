// The binding model: pure functions from trees and records to trees, sentences and verdicts. Nothing here
// touches a store, a file or the network.

export * from './types';
export * from '../ir/bindingTree';
export * from './bindingOps';
export * from './checks';
export * from './requestContract';
export * from './formHandler';
export * from './orphans';
export * from './presentation';
export * from './geometry';
export * from './curated';
export * from './manualCode';
export * from './suggestions';
