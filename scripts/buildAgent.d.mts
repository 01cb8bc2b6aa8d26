import type { Plugin } from 'vite';

export const AGENT_DIR: string;
export interface AgentScripts {
  guard: string;
  agent: string;
}
export function agentScripts(root?: string): Promise<AgentScripts>;
export function agentModule(scripts: AgentScripts): string;
export function writeAgent(root?: string): Promise<boolean>;
export function agentPlugin(): Plugin;
