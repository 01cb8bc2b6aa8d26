import type { Plugin } from 'vite';

export function contractModule(commands: { name: string; kind: string; args: string[][] }[]): string;
export function writeContract(root?: string): boolean;
export function contractPlugin(): Plugin;
