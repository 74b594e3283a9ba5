import { test } from "node:test";
import assert from "node:assert/strict";
import { displayMessage, retryAfterSeconds } from "../../ui/assets/lib/errors.js";
import { Localizer } from "../../ui/assets/lib/i18n.js";

const english = new Localizer({ nav: { language: "en" } });
await english.setLanguage("en", null);
const en = (k, v) => english.t(k, v);
const ko = (k) => k;

test("display messages of the error forms", () => {
  const cases = [
    ["invalid-input detail split off", '{"code":"invalid-request","message":"입력값이 유효하지 않습니다: 백업 파일명이 유효하지 않습니다"}',
      "Invalid input: The backup file name is not valid"],
    ["plain text with the prefix", "입력값이 유효하지 않습니다: 폴더를 찾을 수 없습니다", "Invalid input: The folder could not be found"],
    ["vault error JSON", '{"code":"authentication-failed","message":"인증 또는 금고 무결성 검증에 실패했습니다"}',
      "Authentication or the vault integrity check failed"],
    ["plain sentence", "앱을 종료하고 있습니다", "The app is quitting"],
    ["an Error's message", new Error("운영체제가 잠겨 금고를 잠갔습니다"), "The vault was locked because the system was locked"],
    ["unknown sentence stays", "알 수 없는 문장", "알 수 없는 문장"],
    ["unknown detail stays Korean", "입력값이 유효하지 않습니다: 새로운 설명", "Invalid input: 새로운 설명"],
    ["a sentence naming a path", '{"code":"invalid-request","message":"입력값이 유효하지 않습니다: 다른 사용자가 바꿀 수 있는 경로여서 사용하지 않았습니다: /srv/shared: home"}',
      "Invalid input: This path could be changed by another user, so it was not used: /srv/shared: home"],
    ["a path after an unknown sentence stays as it came", "알 수 없는 문장: /home", "알 수 없는 문장: /home"],
    ["not text", 42, "The request could not be handled safely."],
    ["null", null, "The request could not be handled safely."],
    ["broken JSON", "{nope", "The request could not be handled safely."],
    ["JSON without a message", '{"code":"locked"}', "The request could not be handled safely."],
    ["start-up storage failure with its vault error", '이 계정의 금고를 열지 못했습니다: {"code":"already-open","message":"금고가 다른 프로세스에서 사용 중입니다"}',
      "Could not open this account's vault: The vault is in use by another process"],
    ["storage failure of an invalid input", '이 계정의 금고를 열지 못했습니다: {"code":"invalid-request","message":"입력값이 유효하지 않습니다: 금고가 없습니다"}',
      "Could not open this account's vault: Invalid input: There is no vault"],
  ];
  for (const [name, error, want] of cases) assert.equal(displayMessage(error, en), want, name);
});

test("in Korean the invalid-input prefix is rebuilt without its trailing blank doubling", () => {
  assert.equal(displayMessage('{"code":"invalid-request","message":"입력값이 유효하지 않습니다: 금고가 이미 초기화되었습니다"}', ko),
    "입력값이 유효하지 않습니다: 금고가 이미 초기화되었습니다");
});

test("retry seconds come only from a throttled error's JSON", () => {
  assert.equal(retryAfterSeconds('{"code":"unlock-throttled","message":"입력 시도가 반복되어 잠시 대기해야 합니다","retry_after_seconds":30}'), 30);
  assert.equal(retryAfterSeconds(new Error('{"code":"unlock-throttled","message":"m","retry_after_seconds":900}')), 900);
  assert.equal(retryAfterSeconds('{"code":"authentication-failed","message":"m"}'), null);
  assert.equal(retryAfterSeconds('{"retry_after_seconds":"30"}'), null);
  assert.equal(retryAfterSeconds("금고가 잠겨 있습니다"), null);
  assert.equal(retryAfterSeconds(undefined), null);
});
