import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';

import type { WebSearchOutcome } from '../../ipc/types';
import { chatStore } from '../../llm/chat/chatStore';
import { postToChat } from '../../llm/chat/post';
import { settle } from '../../llm/chat/testSupport';
import { createWebFallback, NO_ANSWER_YET_SENTENCE } from '../../llm/web/webFallback';
import { WebDoor } from './WebDoor';

afterEach(() => {
  cleanup();
  chatStore.getState().newConversation();
});

const FOUND: WebSearchOutcome = {
  results: [
    {
      source: 'mdn',
      title: 'Element.animate()',
      url: 'https://developer.mozilla.org/animate',
      snippet: 'el.animate([{ opacity: 0 }], 300);',
    },
  ],
  error: null,
};

describe('the web door', () => {
  it('refuses in a conversation without an answer and searches nothing; consults once an answer exists', async () => {
    const user = userEvent.setup();
    const queries: string[] = [];
    let release: () => void = () => {};
    const consult = createWebFallback({
      search: (query) => {
        queries.push(query);
        return new Promise((resolve) => (release = () => resolve(FOUND)));
      },
    });
    render(<WebDoor consult={consult} />);
    const button = () => screen.getByRole('button', { name: /Consult the web|Searching…/ }) as HTMLButtonElement;
    expect(button().disabled).toBe(true);
    await user.type(screen.getByPlaceholderText('What should the web be asked?'), '  fade in  ');
    await user.click(button());
    expect((await screen.findByRole('alert')).textContent).toBe(NO_ANSWER_YET_SENTENCE);
    expect(queries).toEqual([]);

    // The conversation on screen now holds an answer of the model.
    postToChat({ id: 'a1', role: 'assistant', content: 'Use a transition.' });
    await settle();
    await user.click(button());
    expect(button().textContent).toBe('Searching…');
    expect(button().disabled).toBe(true);
    expect(screen.getByText('Searching the web…')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    release();
    await waitFor(() => expect(screen.getByRole('region', { name: 'Web reference' })).toBeTruthy());
    expect(queries).toEqual(['fade in']);
    expect(screen.getByText('[1] Element.animate() — https://developer.mozilla.org/animate')).toBeTruthy();
    expect(button().textContent).toBe('Consult the web');
  });
});
