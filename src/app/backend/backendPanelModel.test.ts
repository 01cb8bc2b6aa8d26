import { describe, expect, it } from 'vitest';
import { handlerAnswer } from './backendPanelModel';

describe("the handler's answer in the test report", () => {
  it.each([
    [
      '{"success":false,"message":"Please write a message."}',
      'Handler answered: success=false, message=Please write a message.',
    ],
    ['{"success":true}', 'Handler answered: success=true, message='],
    ['{"message":null}', 'Handler answered: success=undefined, message='],
    // Field errors come back as objects and lists: shown as written, never as "[object Object]".
    [
      '{"success":false,"message":{"email":"required"}}',
      'Handler answered: success=false, message={"email":"required"}',
    ],
    ['{"success":{"saved":1},"message":["too long"]}', 'Handler answered: success={"saved":1}, message=["too long"]'],
    ['saved', null],
    ['[1,2]', null],
    ['{"other":1}', null],
    [null, null],
  ])('%s', (response, expected) => {
    expect(handlerAnswer(response)).toBe(expected);
  });
});
